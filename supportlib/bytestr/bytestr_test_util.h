// Shared helpers of the byte string tests.
#pragma once

#include "bytestr.h"
#include "bytestrwrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace bytestr_test {

// Owns a made record for the length of a test.
struct Rec {
    bstring b;
    explicit Rec(bstring r) : b(r) {}
    explicit Rec(const std::string& s) : b(blk2bstr(s.data(), static_cast<int>(s.size()))) {}
    ~Rec() {
        if (b) bdestroy(b);
    }
    Rec(const Rec&) = delete;
    Rec& operator=(const Rec&) = delete;
    bstring operator->() const { return b; }
    operator bstring() const { return b; }
};

inline std::string Str(const_bstring b) {
    return std::string(reinterpret_cast<const char*>(b->data), static_cast<size_t>(b->slen));
}

inline std::string Str(const ByteStr::CBString& s) {
    return std::string(reinterpret_cast<const char*>(s.data), static_cast<size_t>(s.slen));
}

// The invariants of a writable record after a successful operation.
inline ::testing::AssertionResult Sound(const_bstring b) {
    if (!b || !b->data) return ::testing::AssertionFailure() << "no record or buffer";
    if (b->slen < 0 || b->slen >= b->mlen)
        return ::testing::AssertionFailure() << "slen " << b->slen << " mlen " << b->mlen;
    if (b->data[b->slen] != 0) return ::testing::AssertionFailure() << "no zero byte after the content";
    return ::testing::AssertionSuccess();
}

// A read-only record over a text (capacity -1).
inline tagbstring ViewOf(const char* s) {
    return tagbstring{reinterpret_cast<unsigned char*>(const_cast<char*>(s)), -1,
                      static_cast<int>(std::strlen(s))};
}

// A source of bytes for the callback readers, delivering at most chunk
// bytes per block read.
struct Source {
    std::string bytes;
    size_t pos = 0;
    size_t chunk = static_cast<size_t>(-1);
    int reads = 0;

    explicit Source(std::string b, size_t c = static_cast<size_t>(-1)) : bytes(std::move(b)), chunk(c) {}

    static size_t Read(void* buff, size_t elsize, size_t nelem, void* parm) {
        auto s = static_cast<Source*>(parm);
        ++s->reads;
        size_t n = std::min({elsize * nelem, s->chunk, s->bytes.size() - s->pos});
        std::memcpy(buff, s->bytes.data() + s->pos, n);
        s->pos += n;
        return n;
    }

    static int Getc(void* parm) {
        auto s = static_cast<Source*>(parm);
        if (s->pos >= s->bytes.size()) return -1;
        return static_cast<unsigned char>(s->bytes[s->pos++]);
    }
};

template <class F>
void ExpectThrow(const char* message, F f) {
    try {
        f();
        ADD_FAILURE() << "expected \"" << message << "\"";
    } catch (const ByteStr::CBStringException& e) {
        EXPECT_STREQ(message, e.what());
    }
}

}  // namespace bytestr_test
