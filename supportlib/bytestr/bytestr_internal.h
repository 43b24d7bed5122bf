// Helpers shared by the record sources; not part of the library's surface.
#pragma once

#include "bytestr.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdint>

namespace bytestr_detail {

inline bool IsValid(const_bstring b) { return b && b->data && b->slen >= 0; }

inline bool IsWritable(const_bstring b) { return IsValid(b) && b->mlen > 0 && b->mlen >= b->slen; }

// True when p lies inside b's buffer, so that growing or overwriting b may
// move or clobber the bytes at p.
inline bool InsideBuffer(const_bstring b, const void* p) {
    if (!b->data || b->mlen <= 0) return false;
    auto start = reinterpret_cast<std::uintptr_t>(b->data);
    auto q = reinterpret_cast<std::uintptr_t>(p);
    return q >= start && q - start < static_cast<std::uintptr_t>(b->mlen);
}

// A read-only record over bytes owned by someone else (capacity -1).
inline tagbstring View(const void* p, int len) {
    return tagbstring{static_cast<unsigned char*>(const_cast<void*>(p)), -1, len};
}

// Empties a writable record, keeping its buffer.
inline void Empty(bstring b) {
    b->slen = 0;
    b->data[0] = 0;
}

inline bool CaselessEq(unsigned char a, unsigned char b) {
    return a == b || std::tolower(a) == std::tolower(b);
}

// Lowest position at or after pos where the needle occurs in the haystack, or -1.
int FindBlock(const unsigned char* hay, int hlen, int pos, const unsigned char* needle, int nlen);

// 256-bit set of byte values.
struct charField {
    unsigned char content[32];
};

inline bool TestCharField(const charField* cf, unsigned char c) {
    return (cf->content[c >> 3] >> (c & 7)) & 1;
}

int buildCharField(charField* cf, const_bstring b1);
void invertCharField(charField* cf);
int binchrCF(const unsigned char* data, int len, int pos, const charField* cf);
int binchrrCF(const unsigned char* data, int pos, const charField* cf);

int snapUpSize(int i);

typedef int (*instr_fnptr)(const_bstring s1, int pos, const_bstring s2);
int findreplaceengine(bstring b, const_bstring find, const_bstring repl, int pos, instr_fnptr instr);

// printf-style formatting into a new record; every pass formats from its own
// copy of args, which is never consumed. Null for a null fmt or no memory.
bstring bvformat(const char* fmt, va_list args);

}  // namespace bytestr_detail
