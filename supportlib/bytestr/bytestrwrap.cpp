// CBString: construction, assignment, concatenation, comparison, the
// searches and extraction the chat binding uses, and write protection.
#include "bytestrwrap_internal.h"

#include <cstdlib>
#include <cstring>

using namespace bytestr_detail;

namespace ByteStr {

namespace detail {
// Reported when a target's capacity is zero or negative. Only operators that test mlen themselves
// use it. Appending a CBString or a char learns of the refusal through the C call's result and
// throws kConcatenate instead.
const char* const kWriteProtection = "CBString::Write protection error";
}

using detail::Throw;
using detail::kWriteProtection;

namespace {

const char* const kConcatenate = "CBString::Failure in concatenate";
const char* const kTooLarge = "CBString::Failure in (char *) constructor, string too large";

// Lengths stop at INT_MAX - 1, so that the callers' n + 1 for the zero byte still fits in an int.
int TextLength(const char* s, const char* tooLarge) {
    size_t n = std::strlen(s);
    if (n >= static_cast<size_t>(INT_MAX)) Throw(tooLarge);
    return static_cast<int>(n);
}

}  // namespace

// Sets up the fields for the constructors. It overwrites data without freeing it, so it must not
// run on a string that already owns a buffer. cap must be at least len + 1 for the closing zero
// byte, and p may be null when len is 0.
void CBString::InitBytes(const void* p, int len, int cap, const char* failure) {
    data = static_cast<unsigned char*>(std::malloc(cap));
    if (!data) Throw(failure);
    mlen = cap;
    slen = len;
    if (len > 0) std::memcpy(data, p, len);
    data[len] = 0;
}

CBString::CBString() { InitBytes(nullptr, 0, 8, "CBString::Failure in default constructor"); }

CBString::CBString(char c) { InitBytes(&c, 1, 2, "CBString::Failure in (char) constructor"); }

CBString::CBString(unsigned char c) { InitBytes(&c, 1, 2, "CBString::Failure in (char) constructor"); }

CBString::CBString(const char* s) {
    if (!s) Throw("CBString::Failure in (char *) constructor");
    int n = TextLength(s, kTooLarge);
    InitBytes(s, n, n + 1, "CBString::Failure in (char *) constructor");
}

// len is only a lower bound for the capacity: 64 with "ab" allocates 64 bytes, while 2 with "ab"
// allocates the 3 that the text and its zero byte need. A negative len has no effect.
CBString::CBString(int len, const char* s) {
    if (!s) Throw("CBString::Failure in (int len, char *) constructor");
    int n = TextLength(s, kTooLarge);
    InitBytes(s, n, len > n + 1 ? len : n + 1, "CBString::Failure in (int len, char *) constructor");
}

// Starts as an empty string with room for len bytes and a zero byte, then fills that room. INT_MAX
// is refused because len + 1 would overflow.
CBString::CBString(char c, int len) {
    const char* failure = "CBString::Failure in repeat(char) constructor";
    if (len < 0 || len == INT_MAX) Throw(failure);
    InitBytes(nullptr, 0, len + 1, failure);
    std::memset(data, static_cast<unsigned char>(c), len);
    slen = len;
    data[len] = 0;
}

CBString::CBString(const void* blk, int len) {
    const char* failure = "CBString::Failure in block constructor";
    // A null block with bytes to copy would be read through a null pointer.
    if (len < 0 || len == INT_MAX || (!blk && len > 0)) Throw(failure);
    InitBytes(blk, len, len + 1, failure);
}

// The copy gets its own buffer of slen + 1 bytes and is writable, whatever the source's capacity
// or write protection. An empty source without a buffer is accepted here, whereas the tagbstring
// constructor below insists on one.
CBString::CBString(const CBString& b) : tagbstring() {
    const char* failure = "CBString::Failure in (CBString) constructor";
    if (b.slen < 0 || b.slen == INT_MAX || (!b.data && b.slen > 0)) Throw(failure);
    InitBytes(b.data, b.slen, b.slen + 1, failure);
}

CBString::CBString(const tagbstring& x) {
    const char* failure = "CBString::Failure in (tagbstring) constructor";
    if (x.slen < 0 || x.slen == INT_MAX || !x.data) Throw(failure);
    InitBytes(x.data, x.slen, x.slen + 1, failure);
}

// Release depends on data and not on mlen, so a write-protected string, whose capacity is -1,
// frees its buffer too.
CBString::~CBString() {
    if (data) std::free(data);
    data = nullptr;
    mlen = 0;
    slen = -166;
}

// balloc also refuses lengths of zero or less and targets that are not writable, so those cases
// throw this message as well. A request equal to the capacity grows the buffer, which AssignBytes
// needs for its zero byte.
void CBString::alloc(int len) {
    if (balloc(this, len) != 0) Throw("CBString::Failure in alloc");
}

// Common tail of the assignment operators, which must have checked that mlen is positive and that
// p is readable for len bytes. A length equal to mlen has to grow as well, because the zero byte
// needs one more place. With mlen at least 1, alloc is never asked for 0 here.
void CBString::AssignBytes(const void* p, int len, const char* noBuffer) {
    if (len >= mlen) {
        // Growing may move the bytes we are about to copy.
        if (len > 0 && InsideBuffer(this, p)) {
            // The temporary lies outside this buffer, so the nested call takes the growing path
            // directly and recursion ends after one level.
            CBString copy(p, len);
            AssignBytes(copy.data, len, noBuffer);
            return;
        }
        alloc(len);
    }
    if (!data) {
        slen = mlen = 0;
        Throw(noBuffer);
    }
    // Source and target may overlap when a string is assigned a part of itself, so memcpy would
    // not do.
    if (len > 0) std::memmove(data, p, len);
    slen = len;
    data[len] = 0;
}

const CBString& CBString::operator=(char c) {
    if (mlen <= 0) Throw(kWriteProtection);
    // The character and its zero byte need two places, but a string built from "" has a capacity
    // of 1.
    if (mlen <= 2) alloc(2);
    if (!data) {
        slen = mlen = 0;
        Throw("CBString::Failure in =(char) operator");
    }
    data[0] = static_cast<unsigned char>(c);
    data[1] = 0;
    slen = 1;
    return *this;
}

const CBString& CBString::operator=(unsigned char c) { return *this = static_cast<char>(c); }

const CBString& CBString::operator=(const char* s) {
    if (mlen <= 0) Throw(kWriteProtection);
    // Assigning null empties the string, while constructing from null or appending null throws.
    if (!s) s = "";
    size_t n = std::strlen(s);
    if (n >= static_cast<size_t>(mlen) && n >= static_cast<size_t>(INT_MAX - 1))
        Throw("CBString::Failure in =(const char *) operator, string too large");
    AssignBytes(s, static_cast<int>(n), "CBString::Failure in =(const char *) operator");
    return *this;
}

// Self-assignment needs no special case. Normally the bytes are moved onto themselves, and if slen
// equals mlen, as after writeallow, AssignBytes goes through a temporary copy.
const CBString& CBString::operator=(const CBString& b) {
    if (mlen <= 0) Throw(kWriteProtection);
    if (b.slen < 0 || (!b.data && b.slen > 0)) Throw("CBString::Failure in =(CBString) operator");
    AssignBytes(b.data, b.slen, "CBString::Failure in =(CBString) operator");
    return *this;
}

const CBString& CBString::operator=(const tagbstring& x) {
    if (mlen <= 0) Throw(kWriteProtection);
    if (x.slen < 0 || (!x.data && x.slen > 0))
        Throw("CBString::Failure in =(tagbstring) operator, badly formed tagbstring");
    AssignBytes(x.data, x.slen, "CBString::Failure in =(tagbstring) operator");
    return *this;
}

const CBString& CBString::operator+=(const CBString& b) {
    if (bconcat(this, &b) != 0) Throw(kConcatenate);
    return *this;
}

const CBString& CBString::operator+=(char c) {
    if (bconchar(this, c) != 0) Throw(kConcatenate);
    return *this;
}

const CBString& CBString::operator+=(unsigned char c) { return *this += static_cast<char>(c); }

const CBString& CBString::operator+=(const char* s) {
    if (mlen <= 0) Throw(kWriteProtection);
    if (!s) Throw(kConcatenate);
    if (InsideBuffer(this, s)) {
        // Copying into the spare room would overwrite this text's own end.
        size_t n = std::strlen(s);
        if (n > static_cast<size_t>(INT_MAX) ||
            bcatblk(this, reinterpret_cast<const unsigned char*>(s), static_cast<int>(n)) != 0)
            Throw(kConcatenate);
        return *this;
    }
    // The text is copied straight into the spare room without measuring it first. With 6 bytes in
    // a capacity of 8, "ghij" places "gh" here and leaves "ij" to bcatcstr. A text that ends
    // within the room brings its own zero byte along.
    const int old = slen, room = mlen - slen;
    for (int i = 0; i < room; ++i) {
        data[old + i] = static_cast<unsigned char>(s[i]);
        if (!s[i]) {
            slen = old + i;
            return *this;
        }
    }
    // For the moment the content fills the whole buffer and has no zero byte. If the rest cannot
    // be appended, the old length and the zero byte at that position are put back, so the string
    // reads as before.
    slen = old + room;
    if (bcatcstr(this, s + room) != 0) {
        slen = old;
        data[old] = 0;
        Throw(kConcatenate);
    }
    return *this;
}

const CBString& CBString::operator+=(const tagbstring& x) {
    if (mlen <= 0) Throw(kWriteProtection);
    if (x.slen < 0 || (!x.data && x.slen > 0))
        Throw("CBString::Failure in +=(tagbstring) operator, badly formed tagbstring");
    // The sum is taken in 64 bits because two int lengths can exceed an int. Since need counts the
    // zero byte and alloc grows on equality, 6 + 1 bytes in a capacity of 8 give a need of 8 and
    // grow the buffer.
    long long need = static_cast<long long>(slen) + x.slen + 1;
    if (need >= INT_MAX) Throw("CBString::Failure in alloc");
    if (need >= mlen && x.slen > 0 && InsideBuffer(this, x.data)) {
        // Growing could move the bytes that x refers to, so they are copied out first. The cast
        // selects this overload again and not the one for CBString.
        CBString copy(x);
        return *this += static_cast<const tagbstring&>(copy);
    }
    alloc(static_cast<int>(need));
    if (!data) {
        slen = mlen = 0;
        Throw("CBString::Failure in +=(tagbstring) operator");
    }
    if (x.slen > 0) std::memmove(data + slen, x.data, x.slen);
    slen += x.slen;
    data[slen] = 0;
    return *this;
}

// Each operator+ appends to a copy. The copy is writable, so a write-protected left operand can be
// used here although += on it would fail.
const CBString CBString::operator+(char c) const {
    CBString r(*this);
    r += c;
    return r;
}

const CBString CBString::operator+(unsigned char c) const {
    CBString r(*this);
    r += c;
    return r;
}

const CBString CBString::operator+(const CBString& b) const {
    CBString r(*this);
    r += b;
    return r;
}

const CBString CBString::operator+(const char* s) const {
    if (!s) Throw("CBString::Failure in + (char *) operator, NULL");
    CBString r(*this);
    r += s;
    return r;
}

const CBString CBString::operator+(const unsigned char* s) const {
    if (!s) Throw("CBString::Failure in + (unsigned char *) operator, NULL");
    CBString r(*this);
    r += reinterpret_cast<const char*>(s);
    return r;
}

const CBString CBString::operator+(const tagbstring& x) const {
    if (x.slen < 0) Throw("CBString::Failure in + (tagbstring) operator, badly formed tagbstring");
    CBString r(*this);
    r += x;
    return r;
}

// A null text is caught by the CBString constructor, so the exception carries that constructor's
// message.
const CBString operator+(const char* a, const CBString& b) { return CBString(a) + b; }

const CBString operator+(const unsigned char* a, const CBString& b) {
    return CBString(reinterpret_cast<const char*>(a)) + b;
}

const CBString operator+(char c, const CBString& b) { return CBString(c) + b; }

const CBString operator+(unsigned char c, const CBString& b) { return CBString(c) + b; }

const CBString operator+(const tagbstring& x, const CBString& b) { return CBString(x) + b; }

// biseq has three outcomes: 1, 0 and a negative error. The error becomes an exception so that an
// invalid operand does not pass for an unequal one.
bool CBString::operator==(const CBString& b) const {
    int r = biseq(this, &b);
    if (r < 0) Throw("CBString::Failure in compare (==)");
    return r == 1;
}

bool CBString::operator==(const char* s) const {
    if (!s) Throw("CBString::Failure in compare (== NULL)");
    int r = biseqcstr(this, s);
    if (r < 0) Throw("CBString::Failure in compare (==)");
    return r == 1;
}

bool CBString::operator==(const unsigned char* s) const { return *this == reinterpret_cast<const char*>(s); }
bool CBString::operator!=(const CBString& b) const { return !(*this == b); }
bool CBString::operator!=(const char* s) const { return !(*this == s); }
bool CBString::operator!=(const unsigned char* s) const { return !(*this == s); }

namespace {

// The error value is negative and would read as "less" if it were not tested first. This order
// follows bstrcmp, which compares signed bytes, so "\x80" sorts before "a" here but after it in
// the text overload below.
int Order(const CBString& a, const CBString& b, const char* failure) {
    int r = bstrcmp(&a, &b);
    if (r == -32768) Throw(failure);
    return r;
}

// Against a text the order is that of strcmp: unsigned bytes, up to the
// string's first zero byte.
int Order(const CBString& a, const char* s, const char* failure) {
    if (!s) Throw(failure);
    return std::strcmp(static_cast<const char*>(a), s);
}

const char* const kLess = "CBString::Failure in compare (<)";
const char* const kLessEq = "CBString::Failure in compare (<=)";

}  // namespace

bool CBString::operator<(const CBString& b) const { return Order(*this, b, kLess) < 0; }
bool CBString::operator<(const char* s) const { return Order(*this, s, kLess) < 0; }
bool CBString::operator<(const unsigned char* s) const {
    return Order(*this, reinterpret_cast<const char*>(s), kLess) < 0;
}
bool CBString::operator<=(const CBString& b) const { return Order(*this, b, kLessEq) <= 0; }
bool CBString::operator<=(const char* s) const { return Order(*this, s, kLessEq) <= 0; }
bool CBString::operator<=(const unsigned char* s) const {
    return Order(*this, reinterpret_cast<const char*>(s), kLessEq) <= 0;
}
// The remaining operators negate <= and <, so a failure inside > is reported with the message for
// <=, and one inside >= with that for <.
bool CBString::operator>(const CBString& b) const { return !(*this <= b); }
bool CBString::operator>(const char* s) const { return !(*this <= s); }
bool CBString::operator>(const unsigned char* s) const { return !(*this <= s); }
bool CBString::operator>=(const CBString& b) const { return !(*this < b); }
bool CBString::operator>=(const char* s) const { return !(*this < s); }
bool CBString::operator>=(const unsigned char* s) const { return !(*this < s); }

int CBString::caselessEqual(const CBString& b) const {
    int r = biseqcaseless(this, &b);
    if (r < 0) Throw("CBString::CBString::caselessEqual Unable to compare");
    return r;
}

// Only the sign is an order. The size can be a byte value, for instance -99 for "ab" against
// "abc", where 99 is 'c'.
int CBString::caselessCmp(const CBString& b) const {
    int r = bstricmp(this, &b);
    if (r == -32768) Throw("CBString::CBString::caselessCmp Unable to compare");
    return r;
}

unsigned char CBString::character(int i) const {
    // The unsigned comparison covers both ends at once: -1 turns into 4294967295 and fails like an
    // index that is too large. The zero byte at slen is out of bounds too.
    if (static_cast<unsigned>(i) >= static_cast<unsigned>(slen)) Throw("CBString::character idx out of bounds");
    return data[i];
}

int CBString::find(char c, int pos) const {
    if (pos < 0 || pos >= slen) return -1;
    // The search is bounded by slen and not by a zero byte, so it passes embedded zeros and can
    // look for one. The result counts from the start of the string, not from pos.
    auto p = static_cast<const unsigned char*>(std::memchr(data + pos, static_cast<unsigned char>(c), slen - pos));
    return p ? static_cast<int>(p - data) : -1;
}

int CBString::find(const CBString& b, int pos) const { return binstr(this, pos, &b); }

int CBString::find(const char* b, int pos) const {
    if (!b) Throw("CBString::CBString::find NULL.");
    if (static_cast<unsigned>(pos) > static_cast<unsigned>(slen)) return -1;
    // An empty text is found wherever the search starts, even at the very end: in "abc" from
    // position 3 the answer is 3. This test must therefore come before the one that rejects pos ==
    // slen.
    if (!b[0]) return pos;
    if (pos == slen) return -1;
    if (!b[1]) return find(b[0], pos);
    size_t n = std::strlen(b);
    if (n > static_cast<size_t>(slen)) return -1;
    return FindBlock(data, slen, pos, reinterpret_cast<const unsigned char*>(b), static_cast<int>(n));
}

const CBString CBString::midstr(int left, int len) const {
    // Wider integers keep n += l from overflowing with extreme arguments. For "abcdef", (-2, 5)
    // becomes three bytes from 0, "abc", and (4, 10) is cut to "ef". A start beyond the end makes
    // n negative and gives an empty string.
    long long l = left, n = len;
    if (l < 0) {
        n += l;
        l = 0;
    }
    if (n > slen - l) n = slen - l;
    if (n <= 0) return CBString("");
    return CBString(data + l, static_cast<int>(n));
}

// The marker -1 replaces the capacity, so the real buffer size is forgotten. Calling it twice
// changes nothing further.
void CBString::writeprotect() {
    if (mlen >= 0) mlen = -1;
}

void CBString::writeallow() {
    // The old capacity is unknown, so the content length stands in for it: "abc" returns with a
    // capacity of 3, and the next append has to grow. An empty string gets 1 because 0 would still
    // count as protected. Capacities below -1 cannot be unlocked.
    if (mlen == -1)
        mlen = slen > 0 ? slen : 1;
    else if (mlen < -1)
        Throw("CBString::Cannot unprotect a constant");
}

}  // namespace ByteStr
