// Callback readers and the buffered stream reader.
#include "bytestr_internal.h"

#include <cstdlib>
#include <cstring>

using namespace bytestr_detail;

namespace {

// A read callback that reports more than it was asked for (a careless
// callback returning (size_t)-1 as an error, say) counts as the end of the
// source rather than as a length.
size_t ReadBlock(bNread fn, void* parm, unsigned char* dst, size_t want) {
    size_t got = fn(dst, 1, want, parm);
    return got > want ? 0 : got;
}

// Reads byte by byte up to and including the terminator or until the callback returns a negative
// value. Returns 1 when the source has ended and b is empty, so an append to a string with text
// gives 0 even if nothing was read. Invalid arguments and lack of memory give -1.
int GetsFrom(bstring b, bNgetc getcPtr, void* parm, char terminator, bool append) {
    if (!IsWritable(b) || !getcPtr) return -1;
    int d = append ? b->slen : 0;
    int c;
    while ((c = getcPtr(parm)) >= 0) {
        // Byte d and the zero behind it must both fit. With mlen 8 the last byte that goes in
        // without growing is at index 6, with the zero at 7.
        if (d > b->mlen - 2) {
            // slen lags behind d during the loop, so it is brought up to date before the block is
            // grown; if that fails, b still counts the bytes gathered so far.
            b->slen = d;
            if (d > INT_MAX - 2 || balloc(b, d + 2) != 0) {
                if (d < b->mlen) b->data[d] = 0;
                return -1;
            }
        }
        b->data[d++] = static_cast<unsigned char>(c);
        // Both sides are compared as unsigned char, because a terminator such as 0x80 is negative
        // where char is signed while c is 128.
        if (static_cast<unsigned char>(c) == static_cast<unsigned char>(terminator)) break;
    }
    b->data[d] = 0;
    b->slen = d;
    return d == 0 && c < 0 ? 1 : 0;
}

// Makes room for one full read plus a sentinel byte in the stream's buffer.
int PrepareBuffer(bStream* s) {
    // The test keeps the sum in the next line from overflowing an int.
    if (s->maxBuffSz >= INT_MAX) return -1;
    return balloc(s->buff, s->maxBuffSz + 1);
}

// bsopen can return a stream whose buffer could not be allocated; the read functions refuse it
// here.
bool StreamUsable(const bStream* s) { return s && s->buff; }

// Line reading shared by the single-terminator and the set forms. find(p, n)
// returns the index of the first line end among p[0..n], where p[n] holds the
// sentinel, so the scan needs no bounds test.
template <class Find>
int ReadLineAppend(bstring r, bStream* s, unsigned char sentinel, Find find) {
    bstring buf = s->buff;
    int l = buf->slen;
    if (PrepareBuffer(s) != 0) return -1;

    // The sentinel takes the place of the closing zero just for the scan. An i equal to l then
    // means that only the sentinel was found and the buffer holds no line end.
    buf->data[l] = sentinel;
    int i = find(buf->data, l);
    buf->data[l] = 0;
    if (i < l) {
        if (bcatblk(r, buf->data, i + 1) != 0) return -1;
        // The bytes leave the buffer only after they were appended to r, so a failed append loses
        // nothing.
        bdelete(buf, 0, i + 1);
        return 0;
    }

    // Taken before the buffered bytes are added, so those count as read when the source turns out
    // to have ended.
    int rlo = r->slen;
    if (bconcat(r, buf) != 0) return -1;
    Empty(buf);

    // Long lines go straight into r; only the bytes after the end of the
    // line come back into the stream's buffer.
    for (;;) {
        // The sum is formed in long long, since two int values could overflow before the
        // comparison.
        if (static_cast<long long>(r->slen) + s->maxBuffSz >= INT_MAX ||
            balloc(r, r->slen + s->maxBuffSz) != 0)
            return -1;
        unsigned char* dst = r->data + r->slen;
        int got = static_cast<int>(ReadBlock(s->readFnPtr, s->parm, dst, s->maxBuffSz));
        if (got == 0) {
            r->data[r->slen] = 0;
            s->isEOF = 1;
            // A last line without a terminator is a success; -1 means that not a single byte was
            // added.
            return r->slen == rlo ? -1 : 0;
        }
        dst[got] = sentinel;
        i = find(dst, got);
        // Only the sentinel matched, so the whole block belongs to the line and the next read
        // continues behind it.
        if (i == got) {
            r->slen += got;
            r->data[r->slen] = 0;
            continue;
        }
        // For a block "ab\ncd" i is 2 and rest is 5 - 3 = 2, so "cd" goes back. It fits because
        // buf was emptied above and has room for a full read.
        int rest = got - (i + 1);
        std::memcpy(buf->data, dst + i + 1, rest);
        buf->slen = rest;
        buf->data[rest] = 0;
        r->slen += i + 1;
        // This zero overwrites the first byte behind the line, so the copy into buf has to come
        // first.
        r->data[r->slen] = 0;
        return 0;
    }
}

int ReadLineByte(bstring r, bStream* s, char terminator) {
    const unsigned char t = static_cast<unsigned char>(terminator);
    return ReadLineAppend(r, s, t, [t](const unsigned char* p, int n) {
        // The sentinel at p[n] is among the n + 1 bytes searched, so memchr finds a match and the
        // subtraction never sees null.
        return static_cast<int>(static_cast<const unsigned char*>(std::memchr(p, t, n + 1)) - p);
    });
}

}  // namespace

// Appends blocks until one comes back shorter than asked, which is taken as the end of the source.
// Reading nothing at all is still 0; -1 stands for bad arguments, lack of memory or a result too
// long for an int.
int breada(bstring b, bNread readPtr, void* parm) {
    if (!IsWritable(b) || !readPtr) return -1;
    int i = b->slen;
    long long n = static_cast<long long>(i) + 16;
    for (;;) {
        if (n + 1 >= INT_MAX || balloc(b, static_cast<int>(n) + 1) != 0) return -1;
        size_t want = static_cast<size_t>(n - i);
        i += static_cast<int>(ReadBlock(readPtr, parm, b->data + i, want));
        b->slen = i;
        b->data[i] = 0;
        if (i < n) return 0;
        // n is the total length aimed at, which doubles up to 1024 and then rises by 1024. An
        // empty b goes through 16, 32 and so on to 1024, 2048 and 3072.
        n += n <= 1024 ? n : 1024;
    }
}

bstring bread(bNread readPtr, void* parm) {
    if (!readPtr) return nullptr;
    bstring b = bfromcstr("");
    if (b && breada(b, readPtr, parm) != 0) {
        bdestroy(b);
        return nullptr;
    }
    return b;
}

int bassigngets(bstring b, bNgetc getcPtr, void* parm, char terminator) {
    return GetsFrom(b, getcPtr, parm, terminator, false);
}

int bgetsa(bstring b, bNgetc getcPtr, void* parm, char terminator) {
    return GetsFrom(b, getcPtr, parm, terminator, true);
}

// Null covers both a failure and a source that had nothing left, since bgetsa returns 1 for the
// latter.
bstring bgets(bNgetc getcPtr, void* parm, char terminator) {
    if (!getcPtr) return nullptr;
    bstring b = bfromcstr("");
    if (b && bgetsa(b, getcPtr, parm, terminator) != 0) {
        bdestroy(b);
        return nullptr;
    }
    return b;
}

bStream* bsopen(bNread readPtr, void* parm) {
    if (!readPtr) return nullptr;
    auto s = static_cast<bStream*>(std::malloc(sizeof(bStream)));
    if (!s) return nullptr;
    s->parm = parm;
    s->buff = bfromcstr("");  // without it the stream exists but every read fails
    s->readFnPtr = readPtr;
    s->maxBuffSz = 1024;
    s->isEOF = 0;
    return s;
}

// Returns the previous read size, and 0 only asks for it. The buffer itself is not touched here;
// the next PrepareBuffer call adapts it.
int bsbufflength(bStream* s, int sz) {
    if (!s || sz < 0) return -1;
    int old = s->maxBuffSz;
    if (sz > 0) s->maxBuffSz = sz;
    return old;
}

// The end is reported once a read has come back empty and no buffered bytes remain. A new stream
// over an empty source therefore gives 0 until the first read.
int bseof(const bStream* s) {
    if (!s || !s->readFnPtr) return -1;
    return s->isEOF && (!s->buff || s->buff->slen == 0) ? 1 : 0;
}

// Returns the callback's parm, because the stream does not close or free the source behind it.
void* bsclose(bStream* s) {
    if (!s) return nullptr;
    if (s->buff) bdestroy(s->buff);
    void* parm = s->parm;
    std::free(s);
    return parm;
}

int bsreadlna(bstring r, bStream* s, char terminator) {
    if (!StreamUsable(s) || !IsWritable(r)) return -1;
    return ReadLineByte(r, s, terminator);
}

int bsreadln(bstring r, bStream* s, char terminator) {
    // Room is made before r is emptied, so a failure at this point leaves r with its old text.
    if (!StreamUsable(s) || !IsWritable(r) || PrepareBuffer(s) != 0) return -1;
    Empty(r);
    return bsreadlna(r, s, terminator);
}

int bsreadlnsa(bstring r, bStream* s, const_bstring term) {
    if (!StreamUsable(s) || !IsWritable(r) || !term || !term->data) return -1;
    if (term->slen == 1) return ReadLineByte(r, s, static_cast<char>(term->data[0]));
    charField cf;
    if (buildCharField(&cf, term) != 0) return -1;
    // The sentinel is a member of the set itself, so the loop below stops at p[n] at the latest.
    return ReadLineAppend(r, s, term->data[0], [&cf](const unsigned char* p, int) {
        int i = 0;
        while (!TestCharField(&cf, p[i])) ++i;
        return i;
    });
}

int bsreadlns(bstring r, bStream* s, const_bstring term) {
    if (!StreamUsable(s) || !IsWritable(r) || !term || !term->data || PrepareBuffer(s) != 0) return -1;
    // Emptying r would change a set that lies in r's own buffer.
    bstring copy = nullptr;
    if (InsideBuffer(r, term->data)) {
        copy = bstrcpy(term);
        if (!copy) return -1;
        term = copy;
    }
    Empty(r);
    int ret = bsreadlnsa(r, s, term);
    if (copy) bdestroy(copy);
    return ret;
}

// Appends up to n bytes and returns 0 if at least one arrived, so callers must look at the length
// to see how many. -1 means none were added.
int bsreada(bstring r, bStream* s, int n) {
    if (!StreamUsable(s) || !IsWritable(r) || n <= 0) return -1;
    long long target = static_cast<long long>(r->slen) + n;
    if (target >= INT_MAX) return -1;
    bstring buf = s->buff;
    int l = buf->slen;
    const int orig = r->slen;

    if (l == 0) {
        if (s->isEOF) return -1;
        // The strict comparison leaves a byte for the closing zero at index target.
        if (r->mlen > target) {
            // Nothing buffered and r has the room: read straight into it.
            size_t want = static_cast<size_t>(target - r->slen);
            size_t got = s->readFnPtr(r->data + r->slen, 1, want, s->parm);
            if (got == 0 || got > want) {
                s->isEOF = 1;
                return -1;
            }
            // One read is enough on this path, even if it brought fewer than the n bytes asked
            // for.
            r->slen += static_cast<int>(got);
            r->data[r->slen] = 0;
            return 0;
        }
    }
    if (PrepareBuffer(s) != 0) return -1;

    for (;;) {
        // The buffer can complete the count. With 1 byte in r and n = 4 the target is 5, so 4 are
        // taken and any others stay buffered.
        if (r->slen + l >= target) {
            int take = static_cast<int>(target - r->slen);
            if (bcatblk(r, buf->data, take) == 0) bdelete(buf, 0, take);
            return r->slen == orig ? -1 : 0;
        }
        if (bconcat(r, buf) != 0) break;
        Empty(buf);
        long long want = target - r->slen;
        // The read asks for no more than is still missing, nor more than the buffer holds, so no
        // byte beyond the count is taken from the source.
        if (want > s->maxBuffSz) want = s->maxBuffSz;
        l = static_cast<int>(ReadBlock(s->readFnPtr, s->parm, buf->data, static_cast<size_t>(want)));
        buf->slen = l;
        buf->data[l] = 0;
        if (l == 0) {
            s->isEOF = 1;
            break;
        }
    }
    return r->slen == orig ? -1 : 0;
}

int bsread(bstring r, bStream* s, int n) {
    if (!StreamUsable(s) || !IsWritable(r) || n <= 0 || PrepareBuffer(s) != 0) return -1;
    Empty(r);
    return bsreada(r, s, n);
}

// Puts b in front of the buffered bytes, so what was pushed back last is read first. isEOF stays
// as it is, yet bseof returns 0 again while the bytes wait.
int bsunread(bStream* s, const_bstring b) {
    if (!StreamUsable(s)) return -1;
    return binsert(s->buff, 0, b, '?');
}

// Copies what is buffered without calling the source, so r can come out empty although the source
// has more to give.
int bspeek(bstring r, const bStream* s) {
    if (!StreamUsable(s)) return -1;
    return bassign(r, s->buff);
}
