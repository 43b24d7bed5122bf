// CBStringList splits and the CBString joins of a list.
#include "bytestrwrap_internal.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>

using namespace bytestr_detail;

namespace ByteStr {

using detail::Throw;
using detail::kWriteProtection;

namespace {

// True when s is one of l's entries: appending to l may then move s.
bool InList(const CBStringList& l, const CBString* s) {
    // An empty vector has no element range to compare with, and its data() may be null.
    if (l.empty()) return false;
    // Compared as integers, because the order of pointers into unrelated objects is unspecified in
    // C++.
    auto p = reinterpret_cast<std::uintptr_t>(s);
    auto first = reinterpret_cast<std::uintptr_t>(l.data());
    auto last = reinterpret_cast<std::uintptr_t>(l.data() + l.size());
    return p >= first && p < last;
}

// The string itself, or a copy of it when it lives inside the list.
const CBString& Stable(const CBStringList& l, const CBString& s, std::optional<CBString>& keep) {
    if (!InList(l, &s)) return s;
    // The copy lives in the caller's variable, so the returned reference stays valid after this
    // function ends.
    keep.emplace(s);
    return *keep;
}

// Starts at 1 for the zero byte and adds a separator for each entry, one more than is used: "ab"
// and "c" with a comma count 6, while "ab,c" needs 5. The sum is a long long so that callers can
// test it against INT_MAX.
long long JoinedSize(const CBStringList& l, int sepLen) {
    long long c = 1;
    for (const CBString& e : l) c += static_cast<long long>(e.slen) + sepLen;
    return c;
}

struct FieldSink {
    CBStringList* list;
    // Offsets passed to the callback count from this string's data, so it must not move while the
    // list grows.
    const CBString* src;
};

int PushField(void* parm, int ofs, int len) {
    auto sink = static_cast<FieldSink*>(parm);
    sink->list->emplace_back(sink->src->data + ofs, len);
    return 0;
}

// Exceptions must not cross the stream splitter, which would leak its
// working record; they are kept here and thrown again once it has returned.
struct StreamSink {
    CBStringList* list;
    std::exception_ptr error;
};

int streamSplitCb(void* parm, int, const_bstring entry) {
    auto sink = static_cast<StreamSink*>(parm);
    try {
        sink->list->emplace_back(*entry);
    } catch (...) {
        sink->error = std::current_exception();
        // Asks the splitter to stop; the reason is already kept in error.
        return -1;
    }
    return 0;
}

// The type shared by the two stream splitters, which lets SplitStream serve both forms.
typedef int (*StreamSplit)(bStream*, const_bstring, bStreamSplitCb, void*);

void SplitStream(CBStringList& l, const CBStream& b, const_bstring s, StreamSplit split) {
    StreamSink sink{&l, nullptr};
    int r = split(b.m_s, s, streamSplitCb, &sink);
    // Looked at before r, because the callback's -1 may surface there too and the general message
    // would hide the real cause.
    if (sink.error) std::rethrow_exception(sink.error);
    if (r < 0) Throw("CBString::Split bstream failure");
}

}  // namespace

void CBString::JoinBytes(const CBStringList& l, const void* sep, int sepLen) {
    tagbstring sepView = View(sep, sepLen);
    // A flag rather than a test for an empty string, since empty entries count: "" and "a" with a
    // comma give ",a".
    bool first = true;
    for (const CBString& e : l) {
        if (!first && sep) *this += sepView;
        *this += e;
        first = false;
    }
}

void CBString::InitJoin(const CBStringList& l, const void* sep, int sepLen) {
    const char* failure = "CBString::Failure in (CBStringList) constructor";
    long long c = JoinedSize(l, sepLen);
    // Tested before the size is narrowed to int for the allocation.
    if (c > INT_MAX) Throw(failure);
    InitBytes(nullptr, 0, static_cast<int>(c), failure);
    try {
        JoinBytes(l, sep, sepLen);
    } catch (...) {
        std::free(data);  // no destructor runs for a constructor that throws
        throw;
    }
}

CBString::CBString(const CBStringList& l) { InitJoin(l, nullptr, 0); }

CBString::CBString(const CBStringList& l, const CBString& sep) { InitJoin(l, sep.data, sep.slen); }

CBString::CBString(const CBStringList& l, char sep) { InitJoin(l, &sep, 1); }

CBString::CBString(const CBStringList& l, unsigned char sep) { InitJoin(l, &sep, 1); }

void CBString::join(const CBStringList& l) { join(l, CBString()); }

void CBString::join(const CBStringList& l, const CBString& sep) {
    // Comes first, so a protected string is refused before anything is measured or changed.
    if (mlen <= 0) Throw(kWriteProtection);
    long long c = JoinedSize(l, sep.slen);
    if (c > INT_MAX) Throw("CBString::Failure in (CBStringList) constructor, too long");
    // Emptying this string first would lose it when it is the separator or
    // one of the entries, so those joins are built aside.
    if (&sep == this || InList(l, this)) {
        *this = CBString(l, sep);
        return;
    }
    // The size is at least 1, even for an empty list, because the zero byte is counted.
    alloc(static_cast<int>(c));
    // JoinBytes appends, so the old text has to be dropped first.
    slen = 0;
    data[0] = 0;
    JoinBytes(l, sep.slen > 0 ? sep.data : nullptr, sep.slen);
}

void CBString::join(const CBStringList& l, char sep) { join(l, CBString(sep)); }

void CBString::join(const CBStringList& l, unsigned char sep) { join(l, CBString(sep)); }

void CBStringList::split(const CBString& b, unsigned char splitChar) {
    // Declared before the sink, which may point at it, and so still alive when the split ends. The
    // copy matters in calls such as l.split(l[0], ','), where appending can move the source.
    std::optional<CBString> keep;
    FieldSink sink{this, &Stable(*this, b, keep)};
    bsplitcb(sink.src, splitChar, 0, PushField, &sink);
}

void CBStringList::split(const CBString& b, const CBString& s) {
    if (s.slen == 0) Throw("CBString::Null splitstring failure");
    if (s.slen == 1) {
        // The byte is passed by value, so it does not matter if s itself is an entry of the list.
        split(b, s.data[0]);
        return;
    }
    std::optional<CBString> keepB, keepS;
    FieldSink sink{this, &Stable(*this, b, keepB)};
    bsplitscb(sink.src, &Stable(*this, s, keepS), 0, PushField, &sink);
}

void CBStringList::splitstr(const CBString& b, const CBString& s) {
    if (s.slen == 1) {
        split(b, s.data[0]);
        return;
    }
    std::optional<CBString> keepB, keepS;
    const CBString& src = Stable(*this, b, keepB);
    const CBString& sep = Stable(*this, s, keepS);
    // With no separator each byte becomes an entry, so "abc" adds three.
    if (sep.slen == 0) {
        for (int i = 0; i < src.slen; ++i) emplace_back(src.data[i]);
        return;
    }
    int p = 0, i;
    // For "a::b" and "::" the match at 1 adds "a" and moves p to 3; the next search fails and "b"
    // is added after the loop. Neighbouring separators give an empty entry.
    while ((i = src.find(sep, p)) >= 0) {
        push_back(src.midstr(p, i - p));
        p = i + sep.slen;
    }
    // The rest is added even when empty, so n matches give n + 1 entries.
    push_back(src.midstr(p, src.slen - p));
}

void CBStringList::split(const CBStream& b, const CBString& s) {
    std::optional<CBString> keep;
    SplitStream(*this, b, &Stable(*this, s, keep), bssplitscb);
}

void CBStringList::split(const CBStream& b, unsigned char splitChar) {
    // A one-byte set viewed in the parameter itself, which lives until the call returns.
    tagbstring set = View(&splitChar, 1);
    SplitStream(*this, b, &set, bssplitscb);
}

void CBStringList::splitstr(const CBStream& b, const CBString& s) {
    std::optional<CBString> keep;
    // Differs from split in the splitter it names; the handling of errors is the same.
    SplitStream(*this, b, &Stable(*this, s, keep), bssplitstrcb);
}

}  // namespace ByteStr
