// The module's trace line on standard error, written at a few fixed places
// (posting, running and answering host callbacks, making and destroying the
// Lua objects, a lost connection):
//   time[<monotonic s>.<tenths of ms>] th[<kernel thread id>] fn[<function>] ln[<line>] - trace
#pragma once

namespace Shortwire {

void WriteTrace(const char* function, int line);

}  // namespace Shortwire

#define SHORTWIRE_TRACE(function) ::Shortwire::WriteTrace(function, __LINE__)
