// Splitting records and streams into fields, and joining lists.
#include "bytestr_internal.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

using namespace bytestr_detail;

namespace {

// State that the list splits pass through the split's void* parm. The callback reports only
// offsets, so b is needed to cut the fields out, and bl has to be reread after the split because
// growing the list may move the block.
struct genBstrList {
    const_bstring b;
    bstrList* bl;
    int mlen;  // entries the list block has room for
};

// The entries lie in the same block as the header, so the size is the offset of entry plus room
// slots. room is a long long so that bscb can double it past INT_MAX and still test it.
size_t ListBytes(long long room) { return offsetof(bstrList, entry) + room * sizeof(bstring); }

// Field callback of the list splits: appends a copy of the field.
int bscb(void* parm, int ofs, int len) {
    auto g = static_cast<genBstrList*>(parm);
    // Room doubles when the block is full, so 101 fields starting from 4 slots grow it to 8, 16,
    // 32, 64 and then 128.
    if (g->bl->qty >= g->mlen) {
        long long room = g->mlen;
        while (room <= g->bl->qty) room *= 2;
        if (room > INT_MAX) return -1;
        // The result goes to a local first: when realloc fails the old block still exists, and
        // g->bl must keep pointing to it so that CollectSplit can release it.
        auto grown = static_cast<bstrList*>(std::realloc(g->bl, ListBytes(room)));
        if (!grown) return -1;
        g->bl = grown;
        g->mlen = static_cast<int>(room);
    }
    bstring e = bmidstr(g->b, ofs, len);
    if (!e) return -1;
    // qty rises only once the copy exists, so at each moment it counts entries that are complete
    // and owned by the list.
    g->bl->entry[g->bl->qty++] = e;
    return 0;
}

typedef int (*RecordSplit)(const_bstring, const_bstring, int, bSplitCb, void*);

// Runs a split with bscb as its callback and returns the list it built, which the caller frees
// with bstrListDestroy. A null split selects the single-byte bsplitcb with splitChar; otherwise
// splitStr goes to the given function, which does its own check of it.
bstrList* CollectSplit(const_bstring str, const_bstring splitStr, unsigned char splitChar, RecordSplit split) {
    if (!IsValid(str)) return nullptr;
    genBstrList g{str, static_cast<bstrList*>(std::malloc(ListBytes(4))), 4};
    if (!g.bl) return nullptr;
    g.bl->qty = 0;
    int ret = split ? split(str, splitStr, 0, bscb, &g) : bsplitcb(str, splitChar, 0, bscb, &g);
    if (ret < 0) {
        // A negative result can come after some fields were stored, so the partial list is
        // destroyed along with the copies it holds.
        bstrListDestroy(g.bl);
        return nullptr;
    }
    return g.bl;
}

// A pos equal to the length is accepted and stands for the empty rest of the string; one past that
// is refused.
bool SplitArgsValid(const_bstring str, const_bstring splitStr, int pos, bool haveCb) {
    return haveCb && IsValid(str) && IsValid(splitStr) && pos >= 0 && pos <= str->slen;
}

// Callbacks may return any non-negative value to go on, so a positive one is turned into 0 and
// only negative results reach the caller.
int Finish(int ret) { return ret > 0 ? 0 : ret; }

}  // namespace

// Calls cb once per field with its offset and length. "a,b," gives (0,1), (2,1) and (4,0): a
// trailing separator yields a last empty field, and an empty string yields one empty field. A
// negative callback result stops the split and is returned unchanged.
int bsplitcb(const_bstring str, unsigned char splitChar, int pos, bSplitCb cb, void* parm) {
    if (!cb || !IsValid(str) || pos < 0 || pos > str->slen) return -1;
    for (int p = pos;;) {
        auto hit = static_cast<const unsigned char*>(std::memchr(str->data + p, splitChar, str->slen - p));
        int i = hit ? static_cast<int>(hit - str->data) : str->slen;
        int ret = cb(parm, p, i - p);
        if (ret < 0) return ret;
        // The end is tested after the callback, so the last field is reported even when it is
        // empty. A separator in the last byte has i below slen, which leads to one more round with
        // p equal to slen.
        if (i == str->slen) return 0;
        p = i + 1;
    }
}

// Splits at each byte that belongs to the set splitStr. With an empty set nothing can separate,
// and the whole string is reported from offset 0 whatever pos is.
int bsplitscb(const_bstring str, const_bstring splitStr, int pos, bSplitCb cb, void* parm) {
    if (!SplitArgsValid(str, splitStr, pos, cb != nullptr)) return -1;
    if (splitStr->slen == 0) return Finish(cb(parm, 0, str->slen));
    if (splitStr->slen == 1) return bsplitcb(str, splitStr->data[0], pos, cb, parm);
    charField cf;
    buildCharField(&cf, splitStr);
    for (int p = pos;;) {
        int i = binchrCF(str->data, str->slen, p, &cf);
        if (i < 0) i = str->slen;
        int ret = cb(parm, p, i - p);
        if (ret < 0) return ret;
        if (i == str->slen) return 0;
        p = i + 1;
    }
}

// Splits at whole occurrences of splitStr. An empty separator makes each byte from pos on a field
// of its own, so an empty string then causes no callback at all.
int bsplitstrcb(const_bstring str, const_bstring splitStr, int pos, bSplitCb cb, void* parm) {
    if (!SplitArgsValid(str, splitStr, pos, cb != nullptr)) return -1;
    if (splitStr->slen == 0) {
        for (int i = pos; i < str->slen; ++i) {
            int ret = cb(parm, i, 1);
            if (ret < 0) return ret;
        }
        return 0;
    }
    if (splitStr->slen == 1) return bsplitcb(str, splitStr->data[0], pos, cb, parm);
    int p = pos, i;
    while ((i = FindBlock(str->data, str->slen, p, splitStr->data, splitStr->slen)) >= 0) {
        int ret = cb(parm, p, i - p);
        if (ret < 0) return ret;
        // The search resumes behind the separator, so matches do not overlap. "xABABz" split at
        // "AB" gives offsets 0, 3 and 5 with lengths 1, 0 and 1.
        p = i + splitStr->slen;
    }
    int ret = cb(parm, p, str->slen - p);
    return ret < 0 ? ret : 0;
}

bstrList* bsplit(const_bstring str, unsigned char splitChar) {
    return CollectSplit(str, nullptr, splitChar, nullptr);
}

bstrList* bsplitstr(const_bstring str, const_bstring splitStr) {
    return CollectSplit(str, splitStr, 0, bsplitstrcb);
}

bstrList* bsplits(const_bstring str, const_bstring splitStr) {
    if (!IsValid(splitStr)) return nullptr;
    return CollectSplit(str, splitStr, 0, bsplitscb);
}

// Frees the entries and then the list block. A list with a negative qty is refused before anything
// is freed.
int bstrListDestroy(bstrList* sl) {
    if (!sl || sl->qty < 0) return -1;
    for (int i = 0; i < sl->qty; ++i)
        if (sl->entry[i]) bdestroy(sl->entry[i]);
    sl->qty = -1;
    std::free(sl);
    return 0;
}

// Splits a stream at the bytes of a set, passing each field's offset counted from where the split
// began. i scans buff, which holds the current field plus bytes read ahead, and p is the offset of
// that field.
int bssplitscb(bStream* s, const_bstring splitStr, bStreamSplitCb cb, void* parm) {
    if (!cb || !s || !s->readFnPtr || !IsValid(splitStr)) return -1;
    bstring buff = bfromcstr("");
    if (!buff) return -1;
    int ret = 0;
    if (splitStr->slen == 0) {
        // With no separators the stream is collected in buff until a read fails, and the callback
        // gets it all as one field.
        while (bsreada(buff, s, 256) >= 0) {
        }
        ret = Finish(cb(parm, 0, buff));
    } else {
        charField cf;
        buildCharField(&cf, splitStr);
        for (int p = 0, i = 0;;) {
            if (i >= buff->slen) {
                bsreada(buff, s, 256);
                // Still nothing at i after the read means the stream gave no more, so what buff
                // holds, possibly nothing, is the last field.
                if (i >= buff->slen) {
                    ret = Finish(cb(parm, p, buff));
                    break;
                }
            }
            if (!TestCharField(&cf, buff->data[i])) {
                ++i;
                continue;
            }
            // Hand the bytes after the separator back to the stream.
            tagbstring rest = View(buff->data + i + 1, buff->slen - i - 1);
            // This comes before the callback so that a callback that stops the split leaves the
            // stream just behind the separator. It also has to precede the zero byte written at i
            // below.
            ret = bsunread(s, &rest);
            if (ret < 0) break;
            buff->slen = i;
            buff->data[i] = 0;
            ret = cb(parm, p, buff);
            if (ret < 0) break;
            Empty(buff);
            // The field's i bytes and one separator are passed: in "a,b,,c" the fields start at 0,
            // 2, 4 and 5.
            p += i + 1;
            i = 0;
        }
    }
    bdestroy(buff);
    return ret;
}

// Splits a stream at a whole separator string. Bytes without a match stay in buff while more are
// read, so a separator cut in two by a read is still found. An empty separator hands out the
// stream in pieces of at most 256 bytes.
int bssplitstrcb(bStream* s, const_bstring splitStr, bStreamSplitCb cb, void* parm) {
    if (!cb || !s || !s->readFnPtr || !IsValid(splitStr)) return -1;
    if (splitStr->slen == 1) return bssplitscb(s, splitStr, cb, parm);
    bstring buff = bfromcstr("");
    if (!buff) return -1;
    int ret = 0;
    if (splitStr->slen == 0) {
        while (bsreada(buff, s, 256) >= 0) {
            ret = cb(parm, 0, buff);
            if (ret < 0) break;
            Empty(buff);
        }
        ret = Finish(ret);
    } else {
        for (int p = 0;;) {
            int i = binstr(buff, 0, splitStr);
            if (i >= 0) {
                // The field is a view into buff, so it holds only during the callback; the bdelete
                // below shifts the bytes under it.
                tagbstring field = View(buff->data, i);
                ret = cb(parm, p, &field);
                if (ret < 0) break;
                p += i + splitStr->slen;
                bdelete(buff, 0, i + splitStr->slen);
            } else if (bseof(s) != 0) {
                ret = Finish(cb(parm, p, buff));
                break;
            } else if (bsreada(buff, s, 256) < 0 && bseof(s) == 0) {
                // A read that fails before the end (no memory) would otherwise loop forever.
                ret = -1;
                break;
            }
        }
    }
    bdestroy(buff);
    return ret;
}

// Joins the entries in two passes, first adding up the length and then copying into one block of
// that size. A null sep joins without a separator, while a sep or an entry that is not valid gives
// null.
bstring bjoin(const bstrList* bl, const_bstring sep) {
    if (!bl || bl->qty < 0) return nullptr;
    if (sep && !IsValid(sep)) return nullptr;
    long long c = 0;
    for (int i = 0; i < bl->qty; ++i) {
        if (!IsValid(bl->entry[i])) return nullptr;
        c += bl->entry[i]->slen;
        if (c >= INT_MAX) return nullptr;
    }
    if (sep && bl->qty > 1) c += static_cast<long long>(sep->slen) * (bl->qty - 1);
    // Keeping c below INT_MAX lets c + 1, the size with the closing zero, still fit the int mlen.
    if (c >= INT_MAX) return nullptr;
    auto b = static_cast<bstring>(std::malloc(sizeof(tagbstring)));
    if (!b) return nullptr;
    b->data = static_cast<unsigned char*>(std::malloc(c + 1));
    if (!b->data) {
        std::free(b);
        return nullptr;
    }
    b->mlen = static_cast<int>(c + 1);
    int at = 0;
    for (int i = 0; i < bl->qty; ++i) {
        if (i > 0 && sep && sep->slen > 0) {
            std::memcpy(b->data + at, sep->data, sep->slen);
            at += sep->slen;
        }
        const_bstring e = bl->entry[i];
        if (e->slen > 0) std::memcpy(b->data + at, e->data, e->slen);
        at += e->slen;
    }
    b->slen = at;
    b->data[at] = 0;
    return b;
}
