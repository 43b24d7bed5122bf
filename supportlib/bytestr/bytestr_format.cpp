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

bstring bformat(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    bstring b = bvformat(fmt, args);
    va_end(args);
    return b;
}

int bformata(bstring b, const char* fmt, ...) {
    if (!fmt || !IsWritable(b)) return -1;
    va_list args;
    va_start(args, fmt);
    bstring work = bvformat(fmt, args);
    va_end(args);
    if (!work) return -1;
    int ret = bconcat(b, work);
    bdestroy(work);
    return ret;
}

int bassignformat(bstring b, const char* fmt, ...) {
    if (!fmt || !IsWritable(b)) return -1;
    va_list args;
    va_start(args, fmt);
    bstring work = bvformat(fmt, args);
    va_end(args);
    if (!work) return -1;
    int ret = bassign(b, work);
    bdestroy(work);
    return ret;
}
