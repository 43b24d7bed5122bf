// CBString: remaining searches, edits in place, and the callback readers.
#include "bytestrwrap_internal.h"

#include <cstring>

using namespace bytestr_detail;

namespace ByteStr {

using detail::RecordPtr;
using detail::TextView;
using detail::Throw;
using detail::kWriteProtection;

namespace {

// Carries out CBString's searches, in-place edits and callback readers, mostly by handing the
// string to the record functions. Searches return an index or -1 and throw for a null text; edits
// turn a negative return into a CBStringException. Text arguments are tested for null, then viewed
// as records without a copy, so they must stay alive during the call. The methods that write slen
// and data themselves, such as trunc, rtrim and the text form of replace, have to keep length,
// zero byte and capacity in step.
const char* NotNull(const char* s, const char* failure) {
    if (!s) Throw(failure);
    return s;
}

// The pre-tests of find(const char*, int); true when they settle the result.
bool TextFindPretest(const CBString& s, const char* b, int pos, int& result) {
    result = -1;
    // As unsigned, a negative pos becomes a huge number, so one comparison refuses both ends: with
    // length 6, both -1 and 7 are refused and 6 passes.
    if (static_cast<unsigned>(pos) > static_cast<unsigned>(s.slen)) return true;
    // An empty text matches at pos, even at the very end. This has to precede the end test below,
    // or "" at 6 in "abcabc" would give -1 instead of 6.
    if (!b[0]) {
        result = pos;
        return true;
    }
    // No other text can start at the end, so the result stays -1. Hence the caseless reverse
    // search for "BC" from 6 in "abcabc" gives -1 in its text form but 4 in its record form.
    return pos == s.slen;
}

// Only a negative return counts as failure here; repeat makes its own test because it refuses
// every nonzero return of bpattern.
void Check(int ret, const char* failure) {
    if (ret < 0) Throw(failure);
}

}  // namespace

int CBString::caselessfind(const CBString& b, int pos) const { return binstrcaseless(this, pos, &b); }

int CBString::caselessfind(const char* b, int pos) const {
    NotNull(b, "CBString::CBString::caselessfind NULL.");
    int r;
    if (TextFindPretest(*this, b, pos, r)) return r;
    tagbstring t = TextView(b);
    return binstrcaseless(this, pos, &t);
}

int CBString::reversefind(const CBString& b, int pos) const { return binstrr(this, pos, &b); }

int CBString::reversefind(const char* b, int pos) const {
    // There is no pre-test in this form, so a pos equal to the length still searches backwards:
    // "bc" from 6 in "abcabc" gives 4.
    tagbstring t = TextView(NotNull(b, "CBString::CBString::reversefind NULL."));
    return binstrr(this, pos, &t);
}

int CBString::reversefind(char c, int pos) const {
    if (pos > slen) return -1;
    // The length itself is accepted as a start and lowered to the last byte, so 'c' from 6 in
    // "abcabc" is found at 5. With a negative pos, or 0 in an empty string, the loop does not run
    // and the result is -1.
    if (pos == slen) --pos;
    for (int i = pos; i >= 0; --i)
        if (data[i] == static_cast<unsigned char>(c)) return i;
    return -1;
}

int CBString::caselessreversefind(const CBString& b, int pos) const { return binstrrcaseless(this, pos, &b); }

int CBString::caselessreversefind(const char* b, int pos) const {
    NotNull(b, "CBString::CBString::caselessreversefind NULL.");
    int r;
    if (TextFindPretest(*this, b, pos, r)) return r;
    tagbstring t = TextView(b);
    return binstrrcaseless(this, pos, &t);
}

int CBString::findchr(const CBString& b, int pos) const { return binchr(this, pos, &b); }

int CBString::findchr(const char* s, int pos) const {
    tagbstring t = TextView(NotNull(s, "CBString::CBString::findchr NULL."));
    return binchr(this, pos, &t);
}

int CBString::nfindchr(const CBString& b, int pos) const { return bninchr(this, pos, &b); }

int CBString::nfindchr(const char* b, int pos) const {
    tagbstring t = TextView(NotNull(b, "CBString::CBString::nfindchr NULL."));
    return bninchr(this, pos, &t);
}

int CBString::reversefindchr(const CBString& b, int pos) const { return binchrr(this, pos, &b); }

int CBString::reversefindchr(const char* s, int pos) const {
    tagbstring t = TextView(NotNull(s, "CBString::CBString::reversefindchr NULL."));
    return binchrr(this, pos, &t);
}

int CBString::nreversefindchr(const CBString& b, int pos) const { return bninchrr(this, pos, &b); }

int CBString::nreversefindchr(const char* b, int pos) const {
    tagbstring t = TextView(NotNull(b, "CBString::CBString::nreversefindchr NULL."));
    return bninchrr(this, pos, &t);
}

void CBString::fill(int len, unsigned char c) {
    // Emptied first; a protected buffer is left untouched for the refusal below.
    slen = 0;
    if (mlen > 0) data[0] = 0;
    // With no source record the whole range is padding, so length 3 and 'x' give "xxx". If this
    // fails, the old text is already gone.
    Check(bsetstr(this, len, nullptr, c), "CBString::Failure in fill");
}

void CBString::setsubstr(int pos, const CBString& b, unsigned char fill) {
    Check(bsetstr(this, pos, &b, fill), "CBString::Failure in setsubstr");
}

void CBString::setsubstr(int pos, const char* b, unsigned char fill) {
    tagbstring t = TextView(NotNull(b, "CBString::setsubstr NULL."));
    Check(bsetstr(this, pos, &t, fill), "CBString::Failure in setsubstr");
}

// A pos past the end is allowed and the gap is padded: "!" at 6 in "aXYb" with '-' gives
// "aXYb--!".
void CBString::insert(int pos, const CBString& b, unsigned char fill) {
    Check(binsert(this, pos, &b, fill), "CBString::Failure in insert");
}

void CBString::insert(int pos, const char* b, unsigned char fill) {
    // The view may point into this string's own buffer: inserting at 2 the text from offset 3 of
    // "abcdef" gives "abdefcdef".
    tagbstring t = TextView(NotNull(b, "CBString::insert NULL."));
    Check(binsert(this, pos, &t, fill), "CBString::Failure in insert");
}

// Padding and inserted bytes add up: length 2 at 4 in "ab" gives two bytes for the gap and two
// more, "ab----".
void CBString::insertchrs(int pos, int len, unsigned char fill) {
    Check(binsertch(this, pos, len, fill), "CBString::Failure in insertchrs");
}

void CBString::replace(int pos, int len, const CBString& b, unsigned char fill) {
    Check(breplace(this, pos, len, &b, fill), "CBString::Failure in replace");
}

// Edits the buffer itself instead of calling breplace. A cut that reaches the end is an overwrite,
// a text from the own buffer goes to the record form as a copy, and otherwise the tail is shifted
// in place.
void CBString::replace(int pos, int len, const char* s, unsigned char fill) {
    const char* failure = "CBString::Failure in replace";
    // Needed because the code below writes to data directly, without a record function to refuse
    // it.
    if (mlen <= 0) Throw(kWriteProtection);
    // The sum is formed in long long, since two large ints would overflow; once it passes, pos +
    // len fits an int below.
    if (!s || pos < 0 || len < 0 || static_cast<long long>(pos) + len > INT_MAX) Throw(failure);
    tagbstring t = TextView(s);
    const int n = t.slen;
    // No tail survives such a cut. On "abcdef", position 8, length 0 and "Q" with a dot take this
    // branch and give "abcdef..Q".
    if (static_cast<long long>(pos) + len >= slen) {
        const int oldLen = slen;
        Check(bsetstr(this, pos, &t, fill), failure);
        // bsetstr overwrites but does not shorten. Replacing 5 bytes at 4 of "abcdef" by "Q" first
        // leaves "abcdQf"; as 4 + 1 is below the old length 6, the string is then cut to "abcdQ".
        if (static_cast<long long>(pos) + n < oldLen) {
            slen = pos + n;
            data[slen] = 0;
        }
        return;
    }
    // Growing may move the buffer and shifting may overwrite the bytes s points at, so the text is
    // copied before either happens.
    if (InsideBuffer(this, s)) {
        replace(pos, len, CBString(s), fill);
        return;
    }
    if (n > len) {
        // Room is made before any byte moves, as alloc may replace data. INT_MAX itself is refused
        // because the zero byte needs one place more.
        long long newLen = static_cast<long long>(slen) + n - len;
        if (newLen >= INT_MAX) Throw("CBString::Failure in replace, result too long.");
        alloc(static_cast<int>(newLen));
    }
    // The tail moves before the text is copied, or it would be overwritten; memmove is needed
    // because the ranges can overlap. For "XYZ" over 2 bytes at 1 of "abcdef", "def" goes from 3
    // to 4, then "XYZ" lands at 1. slen changes last, since the tail's size is computed from the
    // old value.
    if (n != len) std::memmove(data + pos + n, data + pos + len, slen - pos - len);
    if (n > 0) std::memcpy(data + pos, s, n);
    slen += n - len;
    data[slen] = 0;
}

// The string may be its own find argument: it then matches as a whole and becomes the replacement.
// An empty find throws.
void CBString::findreplace(const CBString& find, const CBString& repl, int pos) {
    Check(bfindreplace(this, &find, &repl, pos), "CBString::Failure in findreplace");
}

void CBString::findreplace(const CBString& find, const char* repl, int pos) {
    tagbstring r = TextView(NotNull(repl, "CBString::findreplace NULL."));
    Check(bfindreplace(this, &find, &r, pos), "CBString::Failure in findreplace");
}

void CBString::findreplace(const char* find, const CBString& repl, int pos) {
    tagbstring f = TextView(NotNull(find, "CBString::findreplace NULL."));
    Check(bfindreplace(this, &f, &repl, pos), "CBString::Failure in findreplace");
}

void CBString::findreplace(const char* find, const char* repl, int pos) {
    if (!find || !repl) Throw("CBString::findreplace NULL.");
    tagbstring f = TextView(find), r = TextView(repl);
    Check(bfindreplace(this, &f, &r, pos), "CBString::Failure in findreplace");
}

void CBString::findreplacecaseless(const CBString& find, const CBString& repl, int pos) {
    Check(bfindreplacecaseless(this, &find, &repl, pos), "CBString::Failure in findreplacecaseless");
}

void CBString::findreplacecaseless(const CBString& find, const char* repl, int pos) {
    tagbstring r = TextView(NotNull(repl, "CBString::findreplacecaseless NULL."));
    Check(bfindreplacecaseless(this, &find, &r, pos), "CBString::Failure in findreplacecaseless");
}

void CBString::findreplacecaseless(const char* find, const CBString& repl, int pos) {
    tagbstring f = TextView(NotNull(find, "CBString::findreplacecaseless NULL."));
    Check(bfindreplacecaseless(this, &f, &repl, pos), "CBString::Failure in findreplacecaseless");
}

void CBString::findreplacecaseless(const char* find, const char* repl, int pos) {
    if (!find || !repl) Throw("CBString::findreplacecaseless NULL.");
    tagbstring f = TextView(find), r = TextView(repl);
    Check(bfindreplacecaseless(this, &f, &r, pos), "CBString::Failure in findreplacecaseless");
}

// A negative pos uses up part of len before the string starts: -1 with 3 removes two bytes, while
// -5 with 3 never reaches the string and throws.
void CBString::remove(int pos, int len) { Check(bdelete(this, pos, len), "CBString::Failure in remove"); }

void CBString::trunc(int len) {
    if (len < 0) Throw("CBString::Failure in trunc");
    // Besides refusing to lengthen, this keeps data[len] inside the buffer.
    if (len < slen) {
        slen = len;
        data[len] = 0;
    }
}

void CBString::ltrim(const CBString& b) {
    int l = nfindchr(b, 0);
    // A negative index means no byte is to be kept, so everything goes: "xxx" trimmed by "x" ends
    // empty, and so does "abc" trimmed by an empty set.
    remove(0, l < 0 ? slen : l);
}

void CBString::rtrim(const CBString& b) {
    // The last byte outside the set ends the text: "xyxx" trimmed by "x" gives index 1 and length
    // 2. Not found, -1, becomes length 0.
    slen = nreversefindchr(b, slen - 1) + 1;
    if (slen < mlen) data[slen] = 0;
}

void CBString::toupper() { Check(btoupper(this), "CBString::Failure in toupper"); }

void CBString::tolower() { Check(btolower(this), "CBString::Failure in tolower"); }

void CBString::repeat(int count) {
    long long total = static_cast<long long>(count) * slen;
    // Covers a count of 0 and also an empty string with any count, even a negative one.
    if (total == 0) {
        trunc(0);
        return;
    }
    // The range is tested before the cast to int. bpattern gets the final length, not the count:
    // "ab" three times asks for 6 bytes.
    if (total < 0 || total >= INT_MAX || bpattern(this, static_cast<int>(total)) != 0)
        Throw("CBString::Failure in repeat");
}

// On failure the string is left empty; its zero byte is kept in place so the
// buffer never shows a stale text.
int CBString::gets(bNgetc getcPtr, void* parm, char terminator) {
    // Tested before the callback runs, so a refused call consumes no input.
    if (mlen <= 0) Throw(kWriteProtection);
    // The holder frees the record on each way out, including an assignment that throws.
    RecordPtr b(bgets(getcPtr, parm, terminator));
    if (!b) {
        trunc(0);
        return -1;
    }
    *this = *b;
    return 0;
}

int CBString::read(bNread readPtr, void* parm) {
    if (mlen <= 0) Throw(kWriteProtection);
    RecordPtr b(bread(readPtr, parm));
    // An empty source is no failure here and gives 0 with an empty string, whereas gets returns -1
    // once its input is used up.
    if (!b) {
        trunc(0);
        return -1;
    }
    *this = *b;
    return 0;
}

}  // namespace ByteStr
