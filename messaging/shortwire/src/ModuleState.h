// What the module keeps for the whole process, written when a Lua state
// loads it: the name it was loaded under, whether a load found the event-loop
// host (from then on every object of every Lua state runs in Norvik mode), the
// host record and the registry reference of process.traceback. Library
// threads read it while another Lua state may be loading, hence the lock.
#pragma once

#include "NorvikInterface.h"

#include <lua.hpp>

#include <atomic>
#include <string>

namespace Shortwire {

// Poll mode until a load finds the host; never cleared again.
bool RunningWithNorvik();
// The library name of the module table: the module name in Norvik mode,
// else "shortwire".
std::string LibraryName();
// The registry reference of process.traceback; LUA_NOREF (-2) before a
// Norvik-mode load.
int PcallErrorHandler();

// At load: the name given to require, and the binding when the host is there.
void RecordLoad(const std::string& moduleName, const Norvik::CHostBinding* host);

// Queues NorvikCallback_exec(90, pointer) on the host's Lua thread.
bool PostToHost(void* pointer);

}  // namespace Shortwire
