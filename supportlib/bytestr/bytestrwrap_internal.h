// Helpers shared by the class sources; not part of the library's surface.
#pragma once

#include "bytestr_internal.h"
#include "bytestrwrap.h"

#include <cstring>
#include <memory>

namespace ByteStr {
namespace detail {

extern const char* const kWriteProtection;

[[noreturn]] inline void Throw(const char* msg) { throw CBStringException(msg); }

// A text handed to a record operation without copying it.
inline tagbstring TextView(const char* s) {
    size_t n = std::strlen(s);
    return bytestr_detail::View(s, n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n));
}

struct RecordDeleter {
    void operator()(bstring b) const { bdestroy(b); }
};
using RecordPtr = std::unique_ptr<tagbstring, RecordDeleter>;

}  // namespace detail
}  // namespace ByteStr
