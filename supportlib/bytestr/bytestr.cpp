// Core record operations: capacity, making, appending, assigning, cutting,
// comparing and trimming.
#include "bytestr_internal.h"

#include <cstdlib>
#include <cstring>

using namespace bytestr_detail;

namespace {

// Lies outside real results: byte differences stay within -255 to 255 and length tie-breaks within
// -256 to 256.
const int kBadCompare = -32768;

// A new heap record of capacity cap holding len bytes copied from blk.
bstring NewRecord(int cap, const void* blk, int len) {
    auto b = static_cast<bstring>(std::malloc(sizeof(tagbstring)));
    if (!b) return nullptr;
    b->data = static_cast<unsigned char*>(std::malloc(cap));
    if (!b->data) {
        std::free(b);
        return nullptr;
    }
    b->mlen = cap;
    b->slen = len;
    if (len > 0) std::memcpy(b->data, blk, len);
    // The zero byte goes to index len, so callers must pass a cap of at least len + 1.
    b->data[len] = 0;
    return b;
}

// Substring clamping shared by bmidstr and bassignmidstr; false when empty.
bool ClampMid(const_bstring b, int& left, int& len) {
    // Widened so that the sums cannot overflow. In a 5-byte record, left -2 with len 4 becomes 0
    // and 2, and left 3 with len 9 becomes 3 and 2.
    long long l = left, n = len;
    if (l < 0) {
        n += l;
        l = 0;
    }
    // A left beyond the end makes this limit negative, so the range counts as empty and the
    // caller's left and len stay as they were.
    if (n > b->slen - l) n = b->slen - l;
    if (n <= 0) return false;
    left = static_cast<int>(l);
    len = static_cast<int>(n);
    return true;
}

inline bool IsSpace(unsigned char c) { return std::isspace(c) != 0; }

}  // namespace

namespace bytestr_detail {

// Copies the top set bit into all lower ones and adds one, which gives the power of two strictly
// above i: 9 gives 16, and 16 gives 32. From 2^30 up, i comes back unchanged because the next
// power would not fit an int.
int snapUpSize(int i) {
    if (i < 8) return 8;
    if (i >= (1 << 30)) return i;
    unsigned j = static_cast<unsigned>(i);
    j |= j >> 1;
    j |= j >> 2;
    j |= j >> 4;
    j |= j >> 8;
    j |= j >> 16;
    return static_cast<int>(j + 1);
}

}  // namespace bytestr_detail

int balloc(bstring b, int olen) {
    if (!IsWritable(b) || olen <= 0) return -1;
    // Success means mlen is greater than olen, so olen content bytes and the zero byte fit. A
    // buffer of exactly olen bytes therefore still grows.
    if (olen < b->mlen) return 0;
    int len = snapUpSize(olen);
    // Happens only from 2^30 up, where snapUpSize returns its argument; one more byte is then
    // added for the terminator.
    if (len <= olen) {
        if (olen == INT_MAX) return -1;
        len = olen + 1;
    }
    unsigned char* x = nullptr;
    // A mostly empty buffer is cheaper to copy by content than to realloc whole.
    if (7LL * b->mlen >= 8LL * b->slen) {
        // Reached while at least an eighth of the buffer is free, for example slen up to 56 at
        // mlen 64. If this malloc fails, the old buffer is still whole and realloc is tried next.
        x = static_cast<unsigned char*>(std::malloc(len));
        if (x) {
            if (b->slen) std::memcpy(x, b->data, b->slen);
            std::free(b->data);
        }
    }
    if (!x) {
        x = static_cast<unsigned char*>(std::realloc(b->data, len));
        if (!x) {
            // Second try with the least size that keeps the promise above. A failed realloc leaves
            // the old block alone, so b stays usable when -1 is returned.
            len = olen + 1;
            x = static_cast<unsigned char*>(std::realloc(b->data, len));
            if (!x) return -1;
        }
    }
    b->data = x;
    b->mlen = len;
    // The malloc path copies only the slen content bytes, so the terminator has to be written
    // again.
    b->data[b->slen] = 0;
    return 0;
}

int ballocmin(bstring b, int len) {
    if (!IsWritable(b) || len <= 0) return -1;
    // Sets the buffer to exactly len bytes, shrinking it too, but never below the content and its
    // zero byte: slen 5 with len 3 gives 6.
    if (len <= b->slen) {
        if (b->slen == INT_MAX) return -1;
        len = b->slen + 1;
    }
    if (len != b->mlen) {
        auto x = static_cast<unsigned char*>(std::realloc(b->data, len));
        if (!x) return -1;
        b->data = x;
        b->mlen = len;
    }
    b->data[b->slen] = 0;
    return 0;
}

bstring bfromcstr(const char* str) { return bfromcstralloc(0, str); }

bstring bfromcstralloc(int mlen, const char* str) {
    if (!str) return nullptr;
    size_t j = std::strlen(str);
    if (j >= static_cast<size_t>(INT_MAX)) return nullptr;
    int len = static_cast<int>(j);
    int cap = snapUpSize(len + 1);
    if (cap < len + 1) return nullptr;
    // mlen is only a lower bound; a value below the rounded size changes nothing.
    if (mlen > cap) cap = mlen;
    return NewRecord(cap, str, len);
}

bstring blk2bstr(const void* blk, int len) {
    // INT_MAX is refused because len + 1 would overflow.
    if (!blk || len < 0 || len == INT_MAX) return nullptr;
    return NewRecord(snapUpSize(len + 1), blk, len);
}

bstring bstrcpy(const_bstring b) {
    if (!IsValid(b) || b->slen == INT_MAX) return nullptr;
    bstring r = NewRecord(snapUpSize(b->slen + 1), b->data, b->slen);
    // When the rounded size cannot be had, an exact fit is tried before giving up.
    return r ? r : NewRecord(b->slen + 1, b->data, b->slen);
}

bstring bmidstr(const_bstring b, int left, int len) {
    if (!IsValid(b)) return nullptr;
    // An empty range gives a new empty record, so null is left to mean an invalid operand or lack
    // of memory.
    if (!ClampMid(b, left, len)) return bfromcstr("");
    return blk2bstr(b->data + left, len);
}

char* bstr2cstr(const_bstring b, char z) {
    if (!IsValid(b)) return nullptr;
    auto r = static_cast<char*>(std::malloc(static_cast<size_t>(b->slen) + 1));
    if (!r) return nullptr;
    // Zero bytes in the content are swapped for z so that they do not end the text early; with z
    // equal to 0 the text ends at the first one.
    for (int i = 0; i < b->slen; ++i) r[i] = b->data[i] ? static_cast<char>(b->data[i]) : z;
    r[b->slen] = 0;
    return r;
}

int bcstrfree(char* s) {
    if (!s) return -1;
    std::free(s);
    return 0;
}

int bconcat(bstring b0, const_bstring b1) {
    if (!IsWritable(b0) || !IsValid(b1)) return -1;
    // Both lengths are read before anything changes, so b1 may be b0 itself: "ab" appended to
    // itself gives "abab".
    int d = b0->slen, len = b1->slen;
    if (static_cast<long long>(d) + len + 1 > INT_MAX) return -1;
    bstring aux = nullptr;
    const_bstring src = b1;
    if (b0->mlen <= d + len + 1) {
        // Growing may move or free the buffer that b1 points into.
        if (InsideBuffer(b0, b1->data)) {
            aux = bstrcpy(b1);
            if (!aux) return -1;
            src = aux;
        }
        if (balloc(b0, d + len + 1) != 0) {
            if (aux) bdestroy(aux);
            return -1;
        }
    }
    std::memmove(b0->data + d, src->data, len);
    b0->slen = d + len;
    b0->data[b0->slen] = 0;
    if (aux) bdestroy(aux);
    return 0;
}

int bconchar(bstring b, char c) {
    if (!IsWritable(b) || b->slen > INT_MAX - 2) return -1;
    int d = b->slen;
    // Grows one byte earlier than strictly needed. With mlen 8, the append that starts at slen 6
    // moves to a buffer of 16.
    if (d + 2 >= b->mlen && balloc(b, d + 2) != 0) return -1;
    b->data[d] = static_cast<unsigned char>(c);
    b->data[d + 1] = 0;
    b->slen = d + 1;
    return 0;
}

int bcatblk(bstring b, const unsigned char* s, int len) {
    if (!IsWritable(b) || !s || len < 0) return -1;
    long long nl = static_cast<long long>(b->slen) + len;
    if (nl + 1 > INT_MAX) return -1;
    unsigned char* aux = nullptr;
    // Equality counts as full, because the zero byte needs index nl.
    if (nl >= b->mlen) {
        // The block may lie in the buffer that is about to move.
        if (len > 0 && InsideBuffer(b, s)) {
            aux = static_cast<unsigned char*>(std::malloc(len));
            if (!aux) return -1;
            std::memcpy(aux, s, len);
            s = aux;
        }
        if (balloc(b, static_cast<int>(nl) + 1) != 0) {
            // aux is null when the block lay elsewhere, and free accepts null.
            std::free(aux);
            return -1;
        }
    }
    if (len > 0) std::memmove(b->data + b->slen, s, len);
    b->slen = static_cast<int>(nl);
    b->data[nl] = 0;
    std::free(aux);
    return 0;
}

int bcatcstr(bstring b, const char* s) {
    if (!IsWritable(b) || !s) return -1;
    // A text inside the buffer would have its terminator overwritten by the
    // copy below, so measure it first and append it as a block.
    if (InsideBuffer(b, s)) {
        size_t n = std::strlen(s);
        if (n > static_cast<size_t>(INT_MAX)) return -1;
        return bcatblk(b, reinterpret_cast<const unsigned char*>(s), static_cast<int>(n));
    }
    // Copies straight into the spare room while looking for the terminator, so a short text needs
    // no separate length pass. With mlen 8 and slen 6, "abcd" puts "ab" here and leaves "cd" to
    // bcatblk.
    int i = b->slen, room = b->mlen - i;
    unsigned char* d = b->data + i;
    for (int l = 0; l < room; ++l) {
        d[l] = static_cast<unsigned char>(s[l]);
        if (!s[l]) {
            b->slen = i + l;
            return 0;
        }
    }
    // For the moment slen equals mlen and no zero byte ends the content. Counting the copied bytes
    // lets bcatblk carry them over when it grows the buffer and then restore the terminator.
    b->slen = i + room;
    const char* rest = s + room;
    size_t n = std::strlen(rest);
    if (n > static_cast<size_t>(INT_MAX) ||
        bcatblk(b, reinterpret_cast<const unsigned char*>(rest), static_cast<int>(n)) != 0) {
        // Undoes the partial copy, which had overwritten the old terminator at index i.
        b->slen = i;
        b->data[i] = 0;
        return -1;
    }
    return 0;
}

int bassign(bstring a, const_bstring b) {
    if (!IsValid(b) || !IsWritable(a)) return -1;
    if (b->slen == 0) {
        a->slen = 0;
        a->data[0] = 0;
        return 0;
    }
    int len = b->slen;
    bstring aux = nullptr;
    const_bstring src = b;
    if (len >= a->mlen) {
        if (InsideBuffer(a, b->data)) {
            aux = bstrcpy(b);
            if (!aux) return -1;
            src = aux;
        }
        if (balloc(a, len) != 0) {
            if (aux) bdestroy(aux);
            return -1;
        }
    }
    // memmove, because the source may be a part of a's own content that overlaps the destination.
    std::memmove(a->data, src->data, len);
    a->slen = len;
    a->data[len] = 0;
    if (aux) bdestroy(aux);
    return 0;
}

int bassignmidstr(bstring a, const_bstring b, int left, int len) {
    if (!IsValid(b) || !IsWritable(a)) return -1;
    if (!ClampMid(b, left, len)) {
        a->slen = 0;
        a->data[0] = 0;
        return 0;
    }
    // The view borrows b's bytes, and bassign copes with b being a, so a record can be cut down to
    // its own middle.
    tagbstring part = View(b->data + left, len);
    return bassign(a, &part);
}

int btrunc(bstring b, int n) {
    if (n < 0 || !IsWritable(b)) return -1;
    // Never lengthens: a larger n succeeds without effect. The buffer keeps its size after a cut.
    if (n < b->slen) {
        b->slen = n;
        b->data[n] = 0;
    }
    return 0;
}

int bdelete(bstring b, int pos, int len) {
    long long p = pos, l = len;
    // The part of the range before the start is dropped from its length, so pos -2 with len 5
    // removes the first three bytes, while pos -3 with len 2 ends below zero and fails.
    if (p < 0) {
        l += p;
        p = 0;
    }
    if (l < 0 || !IsWritable(b)) return -1;
    if (l > 0 && p < b->slen) {
        if (p + l >= b->slen) {
            b->slen = static_cast<int>(p);
        } else {
            std::memmove(b->data + p, b->data + p + l, b->slen - (p + l));
            b->slen -= static_cast<int>(l);
        }
        b->data[b->slen] = 0;
    }
    return 0;
}

int bdestroy(bstring b) {
    // Read-only records are refused, so a view never frees the buffer it borrows.
    if (!IsWritable(b)) return -1;
    std::free(b->data);
    std::free(b);
    return 0;
}

int btoupper(bstring b) {
    if (!IsWritable(b)) return -1;
    // The bytes are unsigned, so toupper gets no negative argument; above ASCII the result depends
    // on the C locale.
    for (int i = 0; i < b->slen; ++i) b->data[i] = static_cast<unsigned char>(std::toupper(b->data[i]));
    return 0;
}

int btolower(bstring b) {
    if (!IsWritable(b)) return -1;
    for (int i = 0; i < b->slen; ++i) b->data[i] = static_cast<unsigned char>(std::tolower(b->data[i]));
    return 0;
}

namespace {

// Signed-byte comparison of the first n bytes; a pair of zero bytes ends it.
int CompareBytes(const unsigned char* a, const unsigned char* b, int n, bool& decided) {
    for (int i = 0; i < n; ++i) {
        int v = static_cast<signed char>(a[i]) - static_cast<signed char>(b[i]);
        // Equal zero bytes decide the result as 0 whatever follows, lengths included: "ab", zero,
        // "x" equals "ab", zero, "yz". Signed bytes also put 0x80 and above before ASCII.
        if (v != 0 || a[i] == 0) {
            decided = true;
            return v;
        }
    }
    // All n bytes matched without a zero byte, so the caller has to settle the result by length.
    decided = false;
    return 0;
}

int CompareBytesCaseless(const unsigned char* a, const unsigned char* b, int n) {
    // Unlike CompareBytes, this does not stop at a pair of zero bytes.
    for (int i = 0; i < n; ++i) {
        int v = static_cast<signed char>(std::tolower(a[i])) - static_cast<signed char>(std::tolower(b[i]));
        if (v != 0) return v;
    }
    return 0;
}

// The sign of a caseless comparison of unequal lengths follows the next byte
// of the longer operand.
int CaselessTail(const_bstring b0, const_bstring b1, int n) {
    // Callers come here only with unequal lengths and n as the shorter one, so data[n] is content
    // of the longer operand. "abc" against "ab" gives 99, the code of 'c', and the reverse gives
    // -99.
    if (b0->slen > n) {
        int w = static_cast<signed char>(std::tolower(b0->data[n]));
        // A zero byte here would read as equality, so 256 stands in to keep the result nonzero.
        return w ? w : 256;
    }
    int w = -static_cast<signed char>(std::tolower(b1->data[n]));
    return w ? w : -256;
}

}  // namespace

int bstrcmp(const_bstring b0, const_bstring b1) {
    if (!IsValid(b0) || !IsValid(b1)) return kBadCompare;
    int n = b0->slen < b1->slen ? b0->slen : b1->slen;
    if (b0->slen == b1->slen && (b0->data == b1->data || b0->slen == 0)) return 0;
    bool decided;
    int v = CompareBytes(b0->data, b1->data, n, decided);
    if (decided) return v;
    if (b0->slen > n) return 1;
    if (b1->slen > n) return -1;
    return 0;
}

int bstrncmp(const_bstring b0, const_bstring b1, int n) {
    if (!IsValid(b0) || !IsValid(b1)) return kBadCompare;
    // A negative n compares nothing and gives 0, whereas bstrnicmp reports it as a bad operand.
    int m = n;
    if (m > b0->slen) m = b0->slen;
    if (m > b1->slen) m = b1->slen;
    if (b0->data != b1->data) {
        bool decided;
        int v = CompareBytes(b0->data, b1->data, m, decided);
        if (decided) return v;
    }
    // m equal to n means the whole requested span matched; otherwise the shorter operand ran out
    // first and sorts lower.
    if (m == n || b0->slen == b1->slen) return 0;
    return b0->slen > m ? 1 : -1;
}

int bstricmp(const_bstring b0, const_bstring b1) {
    if (!IsValid(b0) || !IsValid(b1)) return kBadCompare;
    int n = b0->slen < b1->slen ? b0->slen : b1->slen;
    if (b0->slen == b1->slen && b0->data == b1->data) return 0;
    int v = CompareBytesCaseless(b0->data, b1->data, n);
    if (v) return v;
    if (b0->slen == b1->slen) return 0;
    return CaselessTail(b0, b1, n);
}

int bstrnicmp(const_bstring b0, const_bstring b1, int n) {
    if (!IsValid(b0) || !IsValid(b1) || n < 0) return kBadCompare;
    int m = n;
    if (m > b0->slen) m = b0->slen;
    if (m > b1->slen) m = b1->slen;
    if (b0->data != b1->data) {
        int v = CompareBytesCaseless(b0->data, b1->data, m);
        if (v) return v;
    }
    if (m == n || b0->slen == b1->slen) return 0;
    return CaselessTail(b0, b1, m);
}

int biseq(const_bstring b0, const_bstring b1) {
    if (!IsValid(b0) || !IsValid(b1)) return -1;
    if (b0->slen != b1->slen) return 0;
    if (b0->data == b1->data || b0->slen == 0) return 1;
    // Compares across zero bytes, so records that differ only after one are unequal here although
    // bstrcmp gives 0.
    return std::memcmp(b0->data, b1->data, b0->slen) == 0;
}

int biseqcaseless(const_bstring b0, const_bstring b1) {
    if (!IsValid(b0) || !IsValid(b1)) return -1;
    if (b0->slen != b1->slen) return 0;
    if (b0->data == b1->data || b0->slen == 0) return 1;
    for (int i = 0; i < b0->slen; ++i)
        if (!CaselessEq(b0->data[i], b1->data[i])) return 0;
    return 1;
}

int biseqcstr(const_bstring b, const char* s) {
    if (!IsValid(b) || !s) return -1;
    // Testing s[i] first stops at the end of a shorter text. It also means that a record with a
    // zero byte in its content never matches.
    for (int i = 0; i < b->slen; ++i)
        if (!s[i] || b->data[i] != static_cast<unsigned char>(s[i])) return 0;
    // The text must end where the record does: record "abc" against "abcd" finds 'd' here and
    // gives 0.
    return s[b->slen] == 0;
}

int biseqcstrcaseless(const_bstring b, const char* s) {
    if (!IsValid(b) || !s) return -1;
    for (int i = 0; i < b->slen; ++i)
        if (!s[i] || !CaselessEq(b->data[i], static_cast<unsigned char>(s[i]))) return 0;
    return s[b->slen] == 0;
}

int bisstemeqblk(const_bstring b0, const void* blk, int len) {
    if (!IsValid(b0) || !blk || len < 0) return -1;
    // Only the first len bytes of b0 count, so "content" has the stem "con"; an empty stem fits
    // any valid record.
    if (b0->slen < len) return 0;
    if (b0->data == blk || len == 0) return 1;
    return std::memcmp(b0->data, blk, len) == 0;
}

int bisstemeqcaselessblk(const_bstring b0, const void* blk, int len) {
    if (!IsValid(b0) || !blk || len < 0) return -1;
    if (b0->slen < len) return 0;
    if (b0->data == blk || len == 0) return 1;
    auto p = static_cast<const unsigned char*>(blk);
    for (int i = 0; i < len; ++i)
        if (!CaselessEq(b0->data[i], p[i])) return 0;
    return 1;
}

int bltrimws(bstring b) {
    if (!IsWritable(b)) return -1;
    int i = 0;
    while (i < b->slen && IsSpace(b->data[i])) ++i;
    // With no leading space i is 0, and bdelete succeeds without moving anything.
    return bdelete(b, 0, i);
}

int brtrimws(bstring b) {
    if (!IsWritable(b)) return -1;
    int i = b->slen;
    while (i > 0 && IsSpace(b->data[i - 1])) --i;
    // Cuts in place; content made only of white space ends with i at 0.
    b->slen = i;
    b->data[i] = 0;
    return 0;
}

int btrimws(bstring b) {
    // Trimming the tail first leaves fewer bytes for bltrimws to shift.
    if (brtrimws(b) != 0) return -1;
    return bltrimws(b);
}
