// Applies random sequences of record and stream-reader operations to a few
// records, operands often pointing into the target itself, and checks after
// each operation the record invariants and the content against plain
// std::string models.
#include "bytestr.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const int kRecords = 3;
// Content is cut back to this length after each operation, so that repeated self-appends cannot
// double without limit.
const size_t kMaxLen = 4096;

// A record paired with the string its content must equal.
struct Slot {
    bstring b;
    std::string model;
};

[[noreturn]] void Fail(const char* what, int op) {
    std::fprintf(stderr, "bytestr_fuzz: %s after operation %d\n", what, op);
    // Aborting makes the fuzzer record the input as a crash.
    std::abort();
}

void Check(const Slot& s, int op) {
    const_bstring b = s.b;
    // slen must be strictly below mlen because the zero byte sits at index slen.
    if (!b->data || b->slen < 0 || b->slen >= b->mlen) Fail("length outside 0 <= slen < mlen", op);
    if (b->data[b->slen] != 0) Fail("no zero byte at slen", op);
    if (s.model.size() != static_cast<size_t>(b->slen) || std::memcmp(s.model.data(), b->data, b->slen) != 0)
        Fail("content differs from the model", op);
}

// Built by length, so zero bytes inside the content are kept.
std::string Content(const_bstring b) { return std::string(reinterpret_cast<const char*>(b->data), b->slen); }

// The caller must make sure that i + n.size() stays within h.
bool CaselessAt(const std::string& h, size_t i, const std::string& n) {
    for (size_t k = 0; k < n.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(h[i + k])) != std::tolower(static_cast<unsigned char>(n[k])))
            return false;
    return true;
}

std::string ModelFindReplace(const std::string& s, const std::string& f, const std::string& r, size_t pos,
                             bool caseless) {
    // The size test comes first because the unsigned subtraction would wrap for a needle longer
    // than the text.
    if (f.size() > s.size() || pos > s.size() - f.size()) return s;
    std::string out = s.substr(0, pos);
    // p marks the first byte not yet copied to out. Matches do not overlap and replaced text is
    // not searched again: "aaa" with "aa" replaced by "b" gives "ba". f must not be empty, since a
    // hit advances i by its size.
    size_t p = pos;
    for (size_t i = pos; i + f.size() <= s.size();) {
        bool hit = caseless ? CaselessAt(s, i, f) : s.compare(i, f.size(), f) == 0;
        if (hit) {
            out += s.substr(p, i - p) + r;
            i += f.size();
            p = i;
        } else {
            ++i;
        }
    }
    return out + s.substr(p);
}

// An operand: another record, the target itself, or a read-only view of part
// of some record's buffer (possibly the target's).
struct Operand {
    bool isView;
    tagbstring view;
    bstring rec;
    std::string content;
    // For a view this points into the Operand itself, so the result is valid only while that
    // object lives.
    const_bstring Get() const { return isView ? &view : rec; }
};

Operand PickOperand(FuzzedDataProvider& fdp, Slot* slots, bstring target) {
    Operand o{};
    int kind = fdp.ConsumeIntegralInRange(0, 2);
    // Kind 1 is always the target, while kinds 0 and 2 draw a slot that may happen to be the
    // target as well.
    bstring src = kind == 1 ? target : slots[fdp.ConsumeIntegralInRange(0, kRecords - 1)].b;
    if (kind == 2) {
        int off = fdp.ConsumeIntegralInRange(0, src->slen);
        int len = fdp.ConsumeIntegralInRange(0, src->slen - off);
        o.isView = true;
        // The -1 marks the record as read-only. Such a view may end in the middle of the content,
        // with no zero byte behind it.
        o.view = tagbstring{src->data + off, -1, len};
    } else {
        o.rec = src;
    }
    // Copied before the operation runs, because changing the target may overwrite or move the
    // bytes the operand refers to.
    o.content = Content(o.Get());
    return o;
}

// An fread-like source: delivers as much as asked until it runs out.
struct FuzzSource {
    std::string bytes;
    size_t pos = 0;
    static size_t Read(void* buff, size_t elsize, size_t nelem, void* parm) {
        auto s = static_cast<FuzzSource*>(parm);
        // Counts bytes, which matches fread's element count when elsize is 1. Once the source is
        // used up this is 0, which the stream takes as its end.
        size_t n = std::min(elsize * nelem, s->bytes.size() - s->pos);
        std::memcpy(buff, s->bytes.data() + s->pos, n);
        s->pos += n;
        return n;
    }
};

// Bytes up to and including the first one that ends a line, or all of them.
std::string LineOf(const std::string& pending, const std::string& ends) {
    // "ab;cd" with ";" gives "ab;". Empty pending bytes give an empty line, for which the callers
    // expect a read result of -1.
    size_t i = pending.find_first_of(ends);
    return i == std::string::npos ? pending : pending.substr(0, i + 1);
}

}  // namespace

// Each round draws a target, an operation and its arguments, applies them to the record and to its
// model, and then checks every slot. The models use std::string only, so they share no code with
// the library under test.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    Slot slots[kRecords];
    for (auto& s : slots) s.b = bfromcstr("");
    // A stream whose undelivered bytes (pushed back, buffered or still in
    // the source) are modelled by one string. A repeated piece makes long
    // sources from short inputs.
    std::string piece = fdp.ConsumeRandomLengthString(64);
    // The stream keeps the address of this object as its read handle, so it must outlive the
    // stream. At most 60 pieces of 64 bytes make 3840 bytes.
    FuzzSource source;
    for (int i = fdp.ConsumeIntegralInRange(1, 60); i > 0; --i) source.bytes += piece;
    std::string pending = source.bytes;
    bStream* stream = bsopen(FuzzSource::Read, &source);

    // The cap on rounds bounds the time one large input can take.
    for (int op = 0; fdp.remaining_bytes() > 0 && op < 200; ++op) {
        Slot& t = slots[fdp.ConsumeIntegralInRange(0, kRecords - 1)];
        bstring b = t.b;
        std::string& m = t.model;
        const int code = fdp.ConsumeIntegralInRange(0, 27);
        // Reaches below zero and past the end, so that refused, clamped and padded positions all
        // occur.
        const int pos = fdp.ConsumeIntegralInRange(-2, static_cast<int>(m.size()) + 4);
        const int len = fdp.ConsumeIntegralInRange(-2, 40);
        const unsigned char fill = fdp.ConsumeIntegral<unsigned char>();
        Operand o = PickOperand(fdp, slots, b);
        const_bstring orec = o.Get();
        // Texts read from a buffer run to that record's zero byte.
        const std::string otext(reinterpret_cast<const char*>(orec->data));
        // oc and otext can differ either way: a view of "bc" inside "abcd" has content "bc" but
        // text "bcd", and a zero byte in the content makes the text shorter.
        const std::string& oc = o.content;
        int ret = 0;
        // Where a model changes only on a result of 0, a refused call must have left its record
        // exactly as it was, or the check after the switch fails.
        switch (code) {
            case 0:
                ret = bconcat(b, orec);
                if (ret == 0) m += oc;
                break;
            case 1:
                ret = bconchar(b, static_cast<char>(fill));
                if (ret == 0) m += static_cast<char>(fill);
                break;
            case 2:
                ret = bcatblk(b, orec->data, orec->slen);
                if (ret == 0) m += oc;
                break;
            case 3:
                ret = bcatcstr(b, reinterpret_cast<const char*>(orec->data));
                if (ret == 0) m += otext;
                break;
            case 4:
                ret = bassign(b, orec);
                if (ret == 0) m = oc;
                break;
            case 5: {
                ret = bassignmidstr(b, orec, pos, len);
                long long l = pos, n = len;
                if (l < 0) {
                    n += l;
                    l = 0;
                }
                if (n > static_cast<long long>(oc.size()) - l) n = static_cast<long long>(oc.size()) - l;
                // n is positive only when l lies inside the operand, so substr never gets an
                // offset past the end.
                if (ret == 0) m = n > 0 ? oc.substr(l, n) : std::string();
                break;
            }
            case 6:
                ret = btrunc(b, len);
                // Guarded because resize would lengthen the model, while btrunc only cuts.
                if (ret == 0 && len < static_cast<int>(m.size())) m.resize(len);
                break;
            case 7: {
                ret = bdelete(b, pos, len);
                long long p = pos, l = len;
                // Same reduction for a negative start as in bdelete; erase itself stops at the end
                // of the string.
                if (p < 0) {
                    l += p;
                    p = 0;
                }
                if (ret == 0 && l > 0 && p < static_cast<long long>(m.size())) m.erase(p, l);
                break;
            }
            case 8:
                ret = bsetstr(b, pos, orec, fill);
                if (ret == 0) {
                    // A position past the end is first padded with fill, then the operand
                    // overwrites: "abcd" with "XY" at 1 gives "aXYd", and at 6 it gives "abcd",
                    // two fill bytes and "XY".
                    if (pos > static_cast<int>(m.size())) m.resize(pos, static_cast<char>(fill));
                    if (m.size() < pos + oc.size()) m.resize(pos + oc.size());
                    m.replace(pos, oc.size(), oc);
                }
                break;
            case 9:
                ret = binsert(b, pos, orec, fill);
                if (ret == 0) {
                    if (pos > static_cast<int>(m.size())) m.resize(pos, static_cast<char>(fill));
                    m.insert(pos, oc);
                }
                break;
            case 10:
                ret = binsertch(b, pos, len, fill);
                if (ret == 0) {
                    if (pos > static_cast<int>(m.size())) m.resize(pos, static_cast<char>(fill));
                    m.insert(pos, std::string(len, static_cast<char>(fill)));
                }
                break;
            case 11:
                ret = breplace(b, pos, len, orec, fill);
                if (ret == 0) {
                    if (pos > static_cast<int>(m.size())) m.resize(pos, static_cast<char>(fill));
                    // replace stops at the end of the string, so a len reaching further removes
                    // just what is there.
                    m.replace(pos, len, oc);
                }
                break;
            case 12:
            case 13: {
                Operand r = PickOperand(fdp, slots, b);
                // Bounds the worst case, in which every byte of the target is replaced by the
                // whole replacement.
                if (m.size() * (r.content.size() + 1) > (1u << 20)) break;  // keep runs quick
                bool caseless = code == 13;
                std::string before = m;
                ret = caseless ? bfindreplacecaseless(b, orec, r.Get(), pos) : bfindreplace(b, orec, r.Get(), pos);
                if (ret == 0) m = ModelFindReplace(before, oc, r.content, pos, caseless);
                break;
            }
            case 14:
                ret = bpattern(b, len);
                if (ret == 0) {
                    std::string p;
                    while (static_cast<int>(p.size()) < len) p += m;
                    // Repeats the old content and cuts it to len: "abc" with len 7 becomes
                    // "abcabca", and a smaller len just shortens it.
                    m = p.substr(0, len);
                }
                break;
            case 15:
                // The lowest bit of fill picks the direction for both the record and the model.
                ret = fill & 1 ? btoupper(b) : btolower(b);
                for (char& c : m) c = static_cast<char>(fill & 1 ? std::toupper(static_cast<unsigned char>(c))
                                                                 : std::tolower(static_cast<unsigned char>(c)));
                break;
            case 16: {
                ret = btrimws(b);
                size_t l = 0, r = m.size();
                while (r > 0 && std::isspace(static_cast<unsigned char>(m[r - 1]))) --r;
                while (l < r && std::isspace(static_cast<unsigned char>(m[l]))) ++l;
                m = m.substr(l, r - l);
                break;
            }
            case 17: {
                // A text from any record's buffer as a format argument.
                ret = bformata(b, "%s|%d", reinterpret_cast<const char*>(orec->data), len);
                if (ret == 0) m += otext + "|" + std::to_string(len);
                break;
            }
            case 18: {
                int found = binstr(b, pos, orec);
                // Positions outside the record must give -1. An empty operand is found at pos
                // itself, even when pos is the length.
                size_t want = pos >= 0 && pos <= static_cast<int>(m.size()) ? m.find(oc, pos) : std::string::npos;
                if (found != (want == std::string::npos ? -1 : static_cast<int>(want))) Fail("binstr differs", op);
                break;
            }
            case 19: {
                unsigned char sepByte = fill;
                // Joining with the very byte that split the record must restore it, which also
                // proves that empty pieces at the ends or between two separators are kept.
                tagbstring sep{&sepByte, -1, 1};
                bstrList* l = bsplit(b, fill);
                bstring j = l ? bjoin(l, &sep) : nullptr;
                if (!j || Content(j) != m) Fail("split and join do not round-trip", op);
                bdestroy(j);
                bstrListDestroy(l);
                break;
            }
            case 20:
            case 21: {
                std::string line = LineOf(pending, std::string(1, static_cast<char>(fill)));
                ret = code == 20 ? bsreadln(b, stream, static_cast<char>(fill))
                                 : bsreadlna(b, stream, static_cast<char>(fill));
                if (ret != (line.empty() ? -1 : 0)) Fail("line read result", op);
                // The plain read replaces the record and the other one appends. With nothing
                // pending the plain read is expected to return -1 and still leave the record
                // empty.
                m = (code == 20 ? std::string() : m) + line;
                pending.erase(0, line.size());
                break;
            }
            case 22: {
                // An empty terminator set is left out of the comparison.
                if (oc.empty()) break;
                std::string line = LineOf(pending, oc);
                ret = bsreadlns(b, stream, orec);
                if (ret != (line.empty() ? -1 : 0)) Fail("set line read result", op);
                m = line;
                pending.erase(0, line.size());
                break;
            }
            case 23:
            case 24: {
                ret = code == 23 ? bsread(b, stream, len) : bsreada(b, stream, len);
                // The model is not touched here, so a refused count must also leave the record
                // unchanged.
                if (len <= 0) {
                    if (ret != -1) Fail("count read accepted a count of 0 or less", op);
                    break;
                }
                // Near the end this is shorter than len, and a short read still counts as success
                // unless it is empty.
                std::string got = pending.substr(0, len);
                if (ret != (got.empty() ? -1 : 0)) Fail("count read result", op);
                m = (code == 23 ? std::string() : m) + got;
                pending.erase(0, got.size());
                break;
            }
            case 25:
                ret = bsunread(stream, orec);
                if (ret != 0) Fail("unread failed", op);
                // Pushed-back bytes come out before everything else, even after the source has
                // ended.
                pending.insert(0, oc);
                break;
            case 26:
                ret = bspeek(b, stream);
                // How much is buffered is not modelled, so any prefix of the pending bytes is
                // accepted and then becomes the record's model.
                if (ret != 0 || pending.compare(0, b->slen, Content(b)) != 0) Fail("peek is not what comes next", op);
                m = Content(b);
                break;
            case 27:
                // Varies the read size between 1 and 64: len 0 gives 1, len 40 gives 41 and len -1
                // gives 64.
                bsbufflength(stream, 1 + (len & 63));
                break;
        }
        (void)ret;
        // Bytes pushed back after the source ran dry must clear the end state again.
        if (bseof(stream) == 1 && !pending.empty()) Fail("end reported with bytes pending", op);
        if (stream->buff->slen < 0 || stream->buff->slen >= stream->buff->mlen ||
            stream->buff->data[stream->buff->slen] != 0)
            Fail("stream buffer invariants", op);
        if (b->slen > static_cast<int>(kMaxLen)) {
            btrunc(b, kMaxLen);
            m.resize(kMaxLen);
        }
        // Checks all slots, not just the target, so damage to an operand's record shows up in the
        // same round.
        for (auto& s : slots) Check(s, op);
    }
    bsclose(stream);
    for (auto& s : slots) bdestroy(s.b);
    return 0;
}
