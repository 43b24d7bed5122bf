// Length-counted byte strings: the plain record and its free functions.
//
// Record functions never throw, print or log. Operations returning int give 0
// on success and -1 on failure (three-way comparisons give -32768 for an
// invalid operand, equality tests -1); making operations return a new heap
// record or null. Buffers always come from malloc/realloc/free so that any
// holder may grow or release a buffer made by another operation.
#pragma once

#include <cstddef>

struct tagbstring {
    unsigned char* data;  // content bytes, then a zero byte for writable records
    int mlen;             // buffer size; 0 or less marks a read-only record
    int slen;             // content length
};

typedef tagbstring* bstring;
// Read-only operands: accepts writable, protected and view records alike.
typedef const tagbstring* const_bstring;

// Capacity.
int balloc(bstring b, int olen);
int ballocmin(bstring b, int len);

// Making records.
bstring bfromcstr(const char* str);
bstring bfromcstralloc(int mlen, const char* str);
bstring blk2bstr(const void* blk, int len);
bstring bstrcpy(const_bstring b);
bstring bmidstr(const_bstring b, int left, int len);

// Zero-terminated texts.
char* bstr2cstr(const_bstring b, char z);
int bcstrfree(char* s);

// Appending.
int bconcat(bstring b0, const_bstring b1);
int bconchar(bstring b, char c);
int bcatblk(bstring b, const unsigned char* s, int len);
int bcatcstr(bstring b, const char* s);

// Assigning and cutting.
int bassign(bstring a, const_bstring b);
int bassignmidstr(bstring a, const_bstring b, int left, int len);
int btrunc(bstring b, int n);
int bdelete(bstring b, int pos, int len);
int bdestroy(bstring b);

// Letter case.
int btoupper(bstring b);
int btolower(bstring b);

// Comparison.
int bstrcmp(const_bstring b0, const_bstring b1);
int bstrncmp(const_bstring b0, const_bstring b1, int n);
int bstricmp(const_bstring b0, const_bstring b1);
int bstrnicmp(const_bstring b0, const_bstring b1, int n);
int biseq(const_bstring b0, const_bstring b1);
int biseqcaseless(const_bstring b0, const_bstring b1);
int biseqcstr(const_bstring b, const char* s);
int biseqcstrcaseless(const_bstring b, const char* s);
int bisstemeqblk(const_bstring b0, const void* blk, int len);
int bisstemeqcaselessblk(const_bstring b0, const void* blk, int len);

// White space.
int bltrimws(bstring b);
int brtrimws(bstring b);
int btrimws(bstring b);

// Searching.
int binstr(const_bstring b1, int pos, const_bstring b2);
int binstrr(const_bstring b1, int pos, const_bstring b2);
int binstrcaseless(const_bstring b1, int pos, const_bstring b2);
int binstrrcaseless(const_bstring b1, int pos, const_bstring b2);
int bstrchrp(const_bstring b, int c, int pos);
int bstrrchrp(const_bstring b, int c, int pos);
int binchr(const_bstring b0, int pos, const_bstring b1);
int binchrr(const_bstring b0, int pos, const_bstring b1);
int bninchr(const_bstring b0, int pos, const_bstring b1);
int bninchrr(const_bstring b0, int pos, const_bstring b1);

// Editing in place.
int bsetstr(bstring b0, int pos, const_bstring b1, unsigned char fill);
int binsert(bstring b1, int pos, const_bstring b2, unsigned char fill);
int binsertch(bstring b, int pos, int len, unsigned char fill);
int breplace(bstring b1, int pos, int len, const_bstring b2, unsigned char fill);
int bfindreplace(bstring b, const_bstring find, const_bstring repl, int pos);
int bfindreplacecaseless(bstring b, const_bstring find, const_bstring repl, int pos);
int bpattern(bstring b, int len);

// Callback readers.
typedef int (*bNgetc)(void* parm);
typedef size_t (*bNread)(void* buff, size_t elsize, size_t nelem, void* parm);

int breada(bstring b, bNread readPtr, void* parm);
bstring bread(bNread readPtr, void* parm);
int bassigngets(bstring b, bNgetc getcPtr, void* parm, char terminator);
int bgetsa(bstring b, bNgetc getcPtr, void* parm, char terminator);
bstring bgets(bNgetc getcPtr, void* parm, char terminator);

// Buffered stream reader.
struct bStream {
    bstring buff;      // bytes read from the source and not yet delivered
    void* parm;        // handle passed to every read call; owned by the caller
    bNread readFnPtr;
    int isEOF;         // set once a read call delivered nothing
    int maxBuffSz;     // most bytes asked of the read function in one call
};

bStream* bsopen(bNread readPtr, void* parm);
int bsbufflength(bStream* s, int sz);
int bseof(const bStream* s);
void* bsclose(bStream* s);
int bsreadln(bstring r, bStream* s, char terminator);
int bsreadlna(bstring r, bStream* s, char terminator);
int bsreadlns(bstring r, bStream* s, const_bstring term);
int bsreadlnsa(bstring r, bStream* s, const_bstring term);
int bsread(bstring r, bStream* s, int n);
int bsreada(bstring r, bStream* s, int n);
int bsunread(bStream* s, const_bstring b);
int bspeek(bstring r, const bStream* s);

// Lists, splits and joins.
struct bstrList {
    int qty;
    bstring entry[];  // one heap block: room for at least qty entries follows
};

typedef int (*bSplitCb)(void* parm, int ofs, int len);
typedef int (*bStreamSplitCb)(void* parm, int ofs, const_bstring entry);

int bsplitcb(const_bstring str, unsigned char splitChar, int pos, bSplitCb cb, void* parm);
int bsplitscb(const_bstring str, const_bstring splitStr, int pos, bSplitCb cb, void* parm);
int bsplitstrcb(const_bstring str, const_bstring splitStr, int pos, bSplitCb cb, void* parm);
bstrList* bsplit(const_bstring str, unsigned char splitChar);
bstrList* bsplitstr(const_bstring str, const_bstring splitStr);
bstrList* bsplits(const_bstring str, const_bstring splitStr);
int bstrListDestroy(bstrList* sl);
int bssplitscb(bStream* s, const_bstring splitStr, bStreamSplitCb cb, void* parm);
int bssplitstrcb(bStream* s, const_bstring splitStr, bStreamSplitCb cb, void* parm);
bstring bjoin(const bstrList* bl, const_bstring sep);

// Formatting.
bstring bformat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int bformata(bstring b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int bassignformat(bstring b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
