// CBStream over the buffered stream reader, and the standard-stream operators.
#include "bytestrwrap_internal.h"

#include <cctype>
#include <istream>
#include <ostream>

namespace ByteStr {

using detail::Throw;

namespace {

const int kWholeSourceChunk = 1024;

struct sgetc {
    std::istream* sin;
    char terminator;
};

// Byte callback of >>: white space reads as a line feed, and so does the end
// of input, where get() stores nothing.
int istreamGets(void* parm) {
    char c = '\n';
    static_cast<std::istream*>(parm)->get(c);
    if (std::isspace(static_cast<unsigned char>(c))) c = '\n';
    return static_cast<unsigned char>(c);
}

// Byte callback of getline: the end of input reads as the terminator.
int istreamGetc(void* parm) {
    auto p = static_cast<sgetc*>(parm);
    char c = p->terminator;
    p->sin->get(c);
    return static_cast<unsigned char>(c);
}

// A read that delivered nothing is an error unless the source has ended.
void CheckRead(const CBStream& s, int ret, const char* failure) {
    if (ret < 0 && s.eof() == 0) Throw(failure);
}

void DropLast(CBString& b, char c) {
    if (b.slen > 0 && b.data[b.slen - 1] == static_cast<unsigned char>(c)) b.trunc(b.slen - 1);
}

}  // namespace

CBStream::CBStream(bNread readPtr, void* parm) : m_s(bsopen(readPtr, parm)) {}

CBStream::~CBStream() { bsclose(m_s); }

int CBStream::buffLengthSet(int sz) {
    if (sz <= 0) Throw("CBString::buffLengthSet parameter failure");
    return bsbufflength(m_s, sz);
}

int CBStream::buffLengthGet() { return bsbufflength(m_s, 0); }

int CBStream::eof() const {
    int r = bseof(m_s);
    if (r < 0) Throw("CBString::Failed eof");
    return r;
}

CBString CBStream::readLine(char terminator) {
    CBString r("");
    CheckRead(*this, bsreadln(&r, m_s, terminator), "CBString::Failed readLine");
    return r;
}

CBString CBStream::readLine(const CBString& terminator) {
    CBString r("");
    CheckRead(*this, bsreadlns(&r, m_s, &terminator), "CBString::Failed readLine");
    return r;
}

void CBStream::readLine(CBString& s, char terminator) {
    CheckRead(*this, bsreadln(&s, m_s, terminator), "CBString::Failed readLine");
}

void CBStream::readLine(CBString& s, const CBString& terminator) {
    CheckRead(*this, bsreadlns(&s, m_s, &terminator), "CBString::Failed readLine");
}

void CBStream::readLineAppend(CBString& s, char terminator) {
    CheckRead(*this, bsreadlna(&s, m_s, terminator), "CBString::Failed readLineAppend");
}

void CBStream::readLineAppend(CBString& s, const CBString& terminator) {
    CheckRead(*this, bsreadlnsa(&s, m_s, &terminator), "CBString::Failed readLineAppend");
}

void CBStream::readAppend(CBString& s) {
    while (bseof(m_s) == 0) CheckRead(*this, bsreada(&s, m_s, kWholeSourceChunk), "CBString::Failed readAppend");
}

CBString CBStream::read() {
    CBString s("");
    while (bseof(m_s) == 0) CheckRead(*this, bsreada(&s, m_s, kWholeSourceChunk), "CBString::Failed read");
    return s;
}

CBString& CBStream::operator>>(CBString& s) {
    while (bseof(m_s) == 0) CheckRead(*this, bsreada(&s, m_s, kWholeSourceChunk), "CBString::Failed read");
    return s;
}

void CBStream::read(CBString& s) {
    s.trunc(0);
    *this >> s;
}

CBString CBStream::read(int n) {
    CBString s("");
    CheckRead(*this, bsread(&s, m_s, n), "CBString::Failed read");
    return s;
}

void CBStream::read(CBString& s, int n) {
    if (bsread(&s, m_s, n) < 0) Throw("CBString::Failed read");
}

void CBStream::readAppend(CBString& s, int n) {
    if (bsreada(&s, m_s, n) < 0) Throw("CBString::Failed readAppend");
}

void CBStream::unread(const CBString& s) {
    if (bsunread(m_s, &s) < 0) Throw("CBString::Failed unread");
}

CBString CBStream::peek() const {
    CBString s("");
    if (bspeek(&s, m_s) < 0) Throw("CBString::Failed peek");
    return s;
}

void CBStream::peek(CBString& s) const {
    s.trunc(0);
    if (bspeek(&s, m_s) < 0) Throw("CBString::Failed peek");
}

void CBStream::peekAppend(CBString& s) const {
    if (bspeek(&s, m_s) < 0) Throw("CBString::Failed peekAppend");
}

std::ostream& operator<<(std::ostream& sout, CBString b) {
    return sout.write(reinterpret_cast<const char*>(b.data), b.slen);
}

std::istream& operator>>(std::istream& sin, CBString& b) {
    // Leading white space is skipped one character per pass. The loop stops
    // on any stream failure, not only at the end: a failed stream delivers
    // nothing and would otherwise spin forever.
    do {
        b.gets(istreamGets, &sin, '\n');
        DropLast(b, '\n');
    } while (b.slen == 0 && sin.good());
    return sin;
}

std::istream& getline(std::istream& sin, CBString& b, char terminator) {
    sgetc parm{&sin, terminator};
    b.gets(istreamGetc, &parm, terminator);
    DropLast(b, terminator);
    return sin;
}

}  // namespace ByteStr
