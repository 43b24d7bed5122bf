// printf-style formatting into records.
#include "bytestr_internal.h"

#include <cstdio>
#include <cstring>

using namespace bytestr_detail;

namespace bytestr_detail {

bstring bvformat(const char* fmt, va_list args) {
    if (!fmt) return nullptr;
    size_t fl = std::strlen(fmt);
    long long n = fl > static_cast<size_t>(INT_MAX / 2) ? INT_MAX / 2 : static_cast<long long>(fl) * 2;
    if (n < 16) n = 16;
    bstring buff = bfromcstralloc(static_cast<int>(n) + 2, "");
    if (!buff) {
        n = 1;
        buff = bfromcstralloc(3, "");
        if (!buff) return nullptr;
    }
    for (;;) {
        va_list pass;
        va_copy(pass, args);
        int r = std::vsnprintf(reinterpret_cast<char*>(buff->data), static_cast<size_t>(n) + 1, fmt, pass);
        va_end(pass);
        buff->data[n] = 0;
        buff->slen = static_cast<int>(std::strlen(reinterpret_cast<char*>(buff->data)));
        // Accept only a text strictly shorter than the room: one of exactly n
        // bytes may have been cut.
        if (buff->slen < n) return buff;
        n = r > n ? r : 2 * n;
        if (n + 2 >= INT_MAX || balloc(buff, static_cast<int>(n) + 2) != 0) {
            bdestroy(buff);
            return nullptr;
        }
    }
}

}  // namespace bytestr_detail

namespace {

// Formats into a separate record first, so that the arguments may point into b,
// then hands that record to apply (append or assign).
int ApplyFormat(bstring b, int (*apply)(bstring, const_bstring), const char* fmt, va_list args) {
    if (!fmt || !IsWritable(b)) return -1;
    bstring work = bvformat(fmt, args);
    if (!work) return -1;
    int ret = apply(b, work);
    bdestroy(work);
    return ret;
}

}  // namespace

bstring bformat(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    bstring b = bvformat(fmt, args);
    va_end(args);
    return b;
}

int bformata(bstring b, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int ret = ApplyFormat(b, bconcat, fmt, args);
    va_end(args);
    return ret;
}

int bassignformat(bstring b, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int ret = ApplyFormat(b, bassign, fmt, args);
    va_end(args);
    return ret;
}
