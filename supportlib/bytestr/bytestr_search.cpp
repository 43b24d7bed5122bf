// Searches, character sets and in-place edits of records.
#include "bytestr_internal.h"

#include <cstdlib>
#include <cstring>

using namespace bytestr_detail;

namespace bytestr_detail {

// Lets memchr jump to the next place where the needle's first byte occurs and compares the
// remaining bytes only there. For "ab" in "aaab", last is 2: starts 0 and 1 fail on the second
// byte and start 2 matches. The caller passes a pos that is not negative.
int FindBlock(const unsigned char* hay, int hlen, int pos, const unsigned char* needle, int nlen) {
    // An empty needle matches at pos itself, up to and including the end. Leaving here also means
    // needle[0] is read only when it exists.
    if (nlen == 0) return pos <= hlen ? pos : -1;
    const unsigned char first = needle[0];
    const int last = hlen - nlen;  // last possible start
    for (int i = pos; i <= last;) {
        // The count stops at the last possible start, so the memcmp below cannot read past hlen.
        auto p = static_cast<const unsigned char*>(std::memchr(hay + i, first, last - i + 1));
        if (!p) return -1;
        i = static_cast<int>(p - hay);
        if (std::memcmp(p + 1, needle + 1, nlen - 1) == 0) return i;
        ++i;
    }
    return -1;
}

// An empty set is a failure, not a set without members. This is why the inverted searches also
// return -1 for it instead of matching every byte.
int buildCharField(charField* cf, const_bstring b1) {
    if (!b1 || !b1->data || b1->slen <= 0) return -1;
    std::memset(cf->content, 0, sizeof(cf->content));
    for (int i = 0; i < b1->slen; ++i) {
        unsigned char c = b1->data[i];
        // The upper five bits of the value choose the byte and the lower three the bit: 'a' (97)
        // sets bit 1 of content[12].
        cf->content[c >> 3] |= static_cast<unsigned char>(1u << (c & 7));
    }
    return 0;
}

void invertCharField(charField* cf) {
    for (auto& c : cf->content) c = static_cast<unsigned char>(~c);
}

int binchrCF(const unsigned char* data, int len, int pos, const charField* cf) {
    for (int i = pos; i < len; ++i)
        if (TestCharField(cf, data[i])) return i;
    return -1;
}

int binchrrCF(const unsigned char* data, int pos, const charField* cf) {
    for (int i = pos; i >= 0; --i)
        if (TestCharField(cf, data[i])) return i;
    return -1;
}

}  // namespace bytestr_detail

namespace {

// Special cases shared by the forward searches; true when they settle the result.
bool ForwardPretest(const_bstring b1, int pos, const_bstring b2, int& result) {
    // This stays the answer for each early return below that does not set another one.
    result = -1;
    if (!IsValid(b1) || !IsValid(b2)) return true;
    // At the very end of the text only an empty needle can match.
    if (b1->slen == pos) {
        result = b2->slen == 0 ? pos : -1;
        return true;
    }
    if (pos > b1->slen || pos < 0) return true;
    if (b2->slen == 0) {
        result = pos;
        return true;
    }
    // The needle no longer fits between pos and the end. Past this test a start at pos leaves room
    // for the whole needle.
    if (pos > b1->slen - b2->slen) return true;
    // Both records begin at the same byte and b2 is no longer than b1, so b2 is a prefix of b1 and
    // needs no comparison.
    if (b1->data == b2->data && pos == 0) {
        result = 0;
        return true;
    }
    return false;
}

// Special cases shared by the backward searches; on false, pos is the first
// candidate start.
bool BackwardPretest(const_bstring b1, int& pos, const_bstring b2, int& result) {
    result = -1;
    if (!IsValid(b1) || !IsValid(b2)) return true;
    if (b1->slen == pos && b2->slen == 0) {
        result = pos;
        return true;
    }
    if (pos > b1->slen || pos < 0) return true;
    if (b2->slen == 0) {
        result = pos;
        return true;
    }
    // The length test has to be part of this condition, because the general check for a needle
    // longer than the text comes only afterwards.
    if (b1->data == b2->data && pos == 0 && b2->slen <= b1->slen) {
        result = 0;
        return true;
    }
    if (b2->slen > b1->slen) return true;
    // Moves the start back to where the needle still fits, so callers can compare its full length
    // at each step down. With "abcab", "ab" and pos 5, the scan begins at 3.
    if (pos > b1->slen - b2->slen) pos = b1->slen - b2->slen;
    return false;
}

bool MatchCaseless(const unsigned char* a, const unsigned char* b, int n) {
    for (int i = 0; i < n; ++i)
        if (!CaselessEq(a[i], b[i])) return false;
    return true;
}

// Temporary copy of an operand whose bytes lie in the target's buffer.
class AliasGuard {
public:
    // Must be built before the target is grown or written, since either may move or overwrite the
    // operand's bytes. An operand outside the buffer is used directly, without a copy.
    AliasGuard(const_bstring target, const_bstring operand) : m_src(operand) {
        if (operand && InsideBuffer(target, operand->data)) {
            m_copy = bstrcpy(operand);
            // A failed bstrcpy leaves null here, which is how Get reports the failure.
            m_src = m_copy;
        }
    }
    ~AliasGuard() {
        if (m_copy) bdestroy(m_copy);
    }
    // The guard owns m_copy, and a copied guard would destroy the same record twice.
    AliasGuard(const AliasGuard&) = delete;
    AliasGuard& operator=(const AliasGuard&) = delete;
    // Null when the copy could not be made.
    const_bstring Get() const { return m_src; }

private:
    bstring m_copy = nullptr;
    const_bstring m_src;
};

// INT_MAX itself is excluded. Callers do their sums in long long and test them here before
// narrowing to int.
bool FitsInt(long long v) { return v >= 0 && v < INT_MAX; }

}  // namespace

int binstr(const_bstring b1, int pos, const_bstring b2) {
    int r;
    if (ForwardPretest(b1, pos, b2, r)) return r;
    return FindBlock(b1->data, b1->slen, pos, b2->data, b2->slen);
}

int binstrcaseless(const_bstring b1, int pos, const_bstring b2) {
    int r;
    if (ForwardPretest(b1, pos, b2, r)) return r;
    // Tries each start in turn, as memchr could find only one case of the first letter.
    for (int i = pos, last = b1->slen - b2->slen; i <= last; ++i)
        if (MatchCaseless(b1->data + i, b2->data, b2->slen)) return i;
    return -1;
}

int binstrr(const_bstring b1, int pos, const_bstring b2) {
    int r;
    if (BackwardPretest(b1, pos, b2, r)) return r;
    // The pretest has limited pos to starts where b2 fits, so memcmp stays inside b1 without a
    // check here.
    for (int i = pos; i >= 0; --i)
        if (std::memcmp(b1->data + i, b2->data, b2->slen) == 0) return i;
    return -1;
}

int binstrrcaseless(const_bstring b1, int pos, const_bstring b2) {
    int r;
    if (BackwardPretest(b1, pos, b2, r)) return r;
    for (int i = pos; i >= 0; --i)
        if (MatchCaseless(b1->data + i, b2->data, b2->slen)) return i;
    return -1;
}

int bstrchrp(const_bstring b, int c, int pos) {
    if (!IsValid(b) || pos < 0 || pos >= b->slen) return -1;
    auto p = static_cast<const unsigned char*>(
        std::memchr(b->data + pos, static_cast<unsigned char>(c), b->slen - pos));
    return p ? static_cast<int>(p - b->data) : -1;
}

int bstrrchrp(const_bstring b, int c, int pos) {
    // Here pos must name an existing byte. The backward set search differs, as it also accepts pos
    // equal to the length.
    if (!IsValid(b) || pos < 0 || pos >= b->slen) return -1;
    for (int i = pos; i >= 0; --i)
        if (b->data[i] == static_cast<unsigned char>(c)) return i;
    return -1;
}

namespace {

int SetSearch(const_bstring b0, int pos, const_bstring b1, bool invert) {
    if (pos < 0 || !IsValid(b0) || pos >= b0->slen) return -1;
    charField cf;
    if (buildCharField(&cf, b1) < 0) return -1;
    if (invert) invertCharField(&cf);
    return binchrCF(b0->data, b0->slen, pos, &cf);
}

int SetSearchBack(const_bstring b0, int pos, const_bstring b1, bool invert) {
    if (pos < 0 || !IsValid(b0) || pos > b0->slen) return -1;
    // A start at the end means the last byte. For an empty record pos becomes -1, and the backward
    // scan then ends at once with -1.
    if (pos == b0->slen) --pos;
    charField cf;
    if (buildCharField(&cf, b1) < 0) return -1;
    if (invert) invertCharField(&cf);
    return binchrrCF(b0->data, pos, &cf);
}

}  // namespace

int binchr(const_bstring b0, int pos, const_bstring b1) { return SetSearch(b0, pos, b1, false); }
int bninchr(const_bstring b0, int pos, const_bstring b1) { return SetSearch(b0, pos, b1, true); }
int binchrr(const_bstring b0, int pos, const_bstring b1) { return SetSearchBack(b0, pos, b1, false); }
int bninchrr(const_bstring b0, int pos, const_bstring b1) { return SetSearchBack(b0, pos, b1, true); }

// Overwrites from pos on, and bytes beyond the written part stay. A null b1 writes nothing and
// only pads the record up to pos.
int bsetstr(bstring b0, int pos, const_bstring b1, unsigned char fill) {
    if (pos < 0 || !IsWritable(b0)) return -1;
    if (b1 && !IsValid(b1)) return -1;
    AliasGuard guard(b0, b1);
    const_bstring src = guard.Get();
    // A null src is an error only when an operand was given; otherwise it is the padding-only
    // call.
    if (b1 && !src) return -1;
    long long end = static_cast<long long>(pos) + (src ? src->slen : 0);
    // Asks for one byte more than end, for the closing zero. Nothing has been written yet, so a
    // failure leaves the content as it was.
    if (!FitsInt(end + 1) || balloc(b0, static_cast<int>(end) + 1) != 0) return -1;
    int newlen = b0->slen;
    // Fills the gap between the old end and pos: "ab" with "X" at 4 and fill '.' gives "ab..X".
    if (pos > newlen) {
        std::memset(b0->data + newlen, fill, pos - newlen);
        newlen = pos;
    }
    if (src && src->slen > 0) std::memcpy(b0->data + pos, src->data, src->slen);
    // The length never shrinks here: "X" written at 1 over "ab.." gives "aX..".
    if (end > newlen) newlen = static_cast<int>(end);
    b0->slen = newlen;
    b0->data[newlen] = 0;
    return 0;
}

int binsert(bstring b1, int pos, const_bstring b2, unsigned char fill) {
    if (pos < 0 || !IsWritable(b1) || !IsValid(b2)) return -1;
    AliasGuard guard(b1, b2);
    const_bstring src = guard.Get();
    if (!src) return -1;
    // d is the new length when pos lies within the text, l when it lies beyond the end; l exceeds
    // d exactly when pos is past b1->slen. Inserting "X" into "ab" at 4 gives d = 3 and l = 5, so
    // two fill bytes go in first.
    long long d = static_cast<long long>(b1->slen) + src->slen;
    long long l = static_cast<long long>(pos) + src->slen;
    if (!FitsInt(d + 1) || !FitsInt(l + 1)) return -1;
    if (l > d) {
        if (balloc(b1, static_cast<int>(l) + 1) != 0) return -1;
        std::memset(b1->data + b1->slen, fill, pos - b1->slen);
        b1->slen = static_cast<int>(l);
    } else {
        if (balloc(b1, static_cast<int>(d) + 1) != 0) return -1;
        // Opens the gap before the operand is copied in. The ranges may overlap, hence memmove.
        std::memmove(b1->data + pos + src->slen, b1->data + pos, b1->slen - pos);
        b1->slen = static_cast<int>(d);
    }
    if (src->slen > 0) std::memcpy(b1->data + pos, src->data, src->slen);
    b1->data[b1->slen] = 0;
    return 0;
}

int binsertch(bstring b, int pos, int len, unsigned char fill) {
    if (pos < 0 || len < 0 || !IsWritable(b)) return -1;
    long long d = static_cast<long long>(b->slen) + len;
    long long l = static_cast<long long>(pos) + len;
    if (!FitsInt(d + 1) || !FitsInt(l + 1)) return -1;
    if (l > d) {
        if (balloc(b, static_cast<int>(l) + 1) != 0) return -1;
        // One fill covers both the gap before pos and the inserted run, as they use the same byte:
        // "ab" with pos 3 and len 2 gets three bytes and ends at length 5.
        std::memset(b->data + b->slen, fill, l - b->slen);
        b->slen = static_cast<int>(l);
    } else {
        if (balloc(b, static_cast<int>(d) + 1) != 0) return -1;
        std::memmove(b->data + pos + len, b->data + pos, b->slen - pos);
        std::memset(b->data + pos, fill, len);
        b->slen = static_cast<int>(d);
    }
    b->data[b->slen] = 0;
    return 0;
}

int breplace(bstring b1, int pos, int len, const_bstring b2, unsigned char fill) {
    if (pos < 0 || len < 0 || static_cast<long long>(pos) + len > INT_MAX) return -1;
    if (!IsWritable(b1) || !IsValid(b2)) return -1;
    int pl = pos + len;
    // The replaced range reaches the end, so no tail has to be kept. bsetstr writes the operand,
    // with padding if pos is past the end, and what is left behind it is cut off. Replacing 5
    // bytes at 4 in "abcdef" by "Q" first gives "abcdQf", then "abcdQ".
    if (pl >= b1->slen) {
        long long newEnd = static_cast<long long>(pos) + b2->slen;  // b2 may be b1 itself
        int ret = bsetstr(b1, pos, b2, fill);
        if (ret == 0 && newEnd < b1->slen) {
            b1->slen = static_cast<int>(newEnd);
            b1->data[newEnd] = 0;
        }
        return ret;
    }
    AliasGuard guard(b1, b2);
    const_bstring src = guard.Get();
    if (!src) return -1;
    long long newlen = static_cast<long long>(b1->slen) + src->slen - len;
    if (!FitsInt(newlen + 1)) return -1;
    if (src->slen > len && balloc(b1, static_cast<int>(newlen)) != 0) return -1;
    // Moves the tail before the operand is written, which could otherwise overwrite its first
    // bytes. Equal lengths leave the tail in place.
    if (src->slen != len) std::memmove(b1->data + pos + src->slen, b1->data + pl, b1->slen - pl);
    if (src->slen > 0) std::memcpy(b1->data + pos, src->data, src->slen);
    b1->slen = static_cast<int>(newlen);
    b1->data[b1->slen] = 0;
    return 0;
}

namespace bytestr_detail {

// Replaces matches from left to right, without overlap, and resumes behind each match, so
// replacement text is never searched again. instr decides what counts as a match. Returns 0 even
// when nothing was found.
int findreplaceengine(bstring b, const_bstring find, const_bstring repl, int pos, instr_fnptr instr) {
    if (!b || !b->data || !find || !find->data || !repl || !repl->data) return -1;
    // An empty find text is refused: it would match at each position without moving the search
    // forward.
    if (pos < 0 || find->slen <= 0 || b->mlen <= 0 || b->mlen < b->slen || b->slen < 0 || repl->slen < 0)
        return -1;
    if (pos > b->slen - find->slen) return 0;

    // Both operands are secured before the first write, because the loops below keep reading them
    // while b changes.
    AliasGuard findGuard(b, find);
    if (!findGuard.Get()) return -1;
    AliasGuard replGuard(b, repl);
    if (!replGuard.Get()) return -1;
    find = findGuard.Get();
    repl = replGuard.Get();

    const int flen = find->slen, rlen = repl->slen;
    const int delta = flen - rlen;
    int p = pos, i;

    if (delta == 0) {
        while ((i = instr(b, p, find)) >= 0) {
            std::memcpy(b->data + i, repl->data, rlen);
            p = i + flen;
        }
        return 0;
    }

    if (delta > 0) {
        // Shrinking: one left-to-right pass, unchanged bytes move down once.
        int acc = 0;
        while ((i = instr(b, p, find)) >= 0) {
            // acc counts the bytes removed so far. Searching goes on in the unmoved bytes from p
            // on, while finished text is packed acc bytes lower. In "xabcx" with "abc" to "Q", acc
            // becomes 2 and the last "x" moves from 4 to 2.
            if (acc && i > p) std::memmove(b->data + p - acc, b->data + p, i - p);
            if (rlen) std::memcpy(b->data + i - acc, repl->data, rlen);
            acc += delta;
            p = i + flen;
        }
        if (acc) {
            std::memmove(b->data + p - acc, b->data + p, b->slen - p);
            b->slen -= acc;
            b->data[b->slen] = 0;
        }
        return 0;
    }

    // Growing: record every occurrence first, grow once, then fill from the right.
    int local[32];
    // Points to the stack array until that is full, then to a heap block, so it is freed only when
    // it differs from local.
    int* list = local;
    long long room = 32;
    int n = 0;
    long long acc = 0;
    const int growth = -delta;
    int ret = 0;
    while ((i = instr(b, p, find)) >= 0) {
        // Keeps one slot spare for the end mark stored at list[n] after the search.
        if (n + 1 >= room) {
            long long newRoom = room * 2;
            int* grown = newRoom <= INT_MAX / static_cast<long long>(sizeof(int))
                             ? static_cast<int*>(std::malloc(newRoom * sizeof(int)))
                             : nullptr;
            if (!grown) {
                ret = -1;
                break;
            }
            std::memcpy(grown, list, n * sizeof(int));
            if (list != local) std::free(list);
            list = grown;
            room = newRoom;
        }
        list[n++] = i;
        acc += growth;
        // Checked at each match, so the new length and its closing zero are known to fit an int
        // before b is touched.
        if (!FitsInt(static_cast<long long>(b->slen) + acc + 1)) {
            ret = -1;
            break;
        }
        p = i + flen;
    }
    if (ret == 0 && n > 0) {
        // The old end serves as the next match after the last one, which gives the final stretch
        // its length.
        list[n] = b->slen;
        if (balloc(b, static_cast<int>(b->slen + acc + 1)) != 0) {
            ret = -1;
        } else {
            b->slen += static_cast<int>(acc);
            // Going from the right, each stretch moves into room already vacated. For "abab" with
            // "a" to "abab", acc starts at 6: the last "b" goes from 3 to 9 and the text to 5,
            // then acc is 3, the first "b" goes from 1 to 4 and the text to 0.
            for (int k = n - 1; k >= 0; --k) {
                int s = list[k] + flen;
                int l = list[k + 1] - s;
                if (l) std::memmove(b->data + s + acc, b->data + s, l);
                std::memcpy(b->data + s + acc - rlen, repl->data, rlen);
                acc -= growth;
            }
            b->data[b->slen] = 0;
        }
    }
    if (list != local) std::free(list);
    return ret;
}

}  // namespace bytestr_detail

int bfindreplace(bstring b, const_bstring find, const_bstring repl, int pos) {
    return findreplaceengine(b, find, repl, pos, binstr);
}

int bfindreplacecaseless(bstring b, const_bstring find, const_bstring repl, int pos) {
    return findreplaceengine(b, find, repl, pos, binstrcaseless);
}

// Repeats the content up to len bytes, or cuts it when len is shorter. An empty record has nothing
// to repeat and fails.
int bpattern(bstring b, int len) {
    if (!IsWritable(b) || len < 0 || b->slen <= 0) return -1;
    if (len > 0) {
        if (balloc(b, len) != 0) return -1;
        if (b->slen == 1) {
            std::memset(b->data, b->data[0], len);
        } else {
            // Reads one old length back, often from bytes this loop has just written, so it must
            // run upward one byte at a time. "abc" to 7 takes byte 6 from byte 3 and gives
            // "abcabca".
            for (int i = b->slen; i < len; ++i) b->data[i] = b->data[i - b->slen];
        }
    }
    b->slen = len;
    b->data[len] = 0;
    return 0;
}
