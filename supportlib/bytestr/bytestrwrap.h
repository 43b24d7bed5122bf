// Byte string classes over the record functions of bytestr.h. Every failure
// is thrown as ByteStr::CBStringException with a message that begins
// "CBString::".
#pragma once

#include "bytestr.h"

#include <cstdarg>
#include <exception>
#include <iosfwd>
#include <string>
#include <vector>

namespace ByteStr {

// Wraps the counted byte-string records in classes that report failed edits by throwing. A
// CBString derives from the record tagbstring, so its own address goes straight to the record
// functions, and its methods and those functions share slen, mlen and data, which must stay in
// step. A CBStringList is a vector of such strings, and a CBStream draws bytes from a caller's
// callback. Data can run from a string or stream through a split into a list, and from a list
// through a join back into one string.
struct CBStringException : public std::exception {
public:
    explicit CBStringException(std::string s) : msg(std::move(s)) {}
    CBStringException(const CBStringException& other) : std::exception(other), msg(other.msg) {}
    ~CBStringException() override = default;
    const char* what() const noexcept override { return msg.c_str(); }

private:
    // Held by value, so the text that what() returns lives as long as the exception, even when the
    // message was built from a temporary.
    std::string msg;
};

// CBString names both types before they can be defined: the list derives from a vector of
// CBString, so the string has to be complete first.
struct CBStringList;
struct CBStream;

// A length-counted string of bytes, always followed by a zero byte. The
// capacity also carries the state: above 0 writable, -1 write-protected,
// below -1 constant, 0 unusable.
struct CBString : public tagbstring {
    CBString();
    // The one-argument constructors are not explicit, so a byte, a text, a record or a list
    // converts silently wherever a CBString is expected.
    CBString(char c);
    CBString(unsigned char c);
    CBString(const char* s);
    CBString(int len, const char* s);
    CBString(char c, int len);
    // Here the pointer comes first and the length second, the reverse of the text form above.
    // Pointers to unsigned char convert to const void*, which is how the list splits reach this
    // overload.
    CBString(const void* blk, int len);
    CBString(const CBString& b);
    CBString(const tagbstring& x);
    CBString(float f);
    CBString(double d);
    CBString(const CBStringList& l);
    // The separator stands between entries only: "a", "b", "c" with a comma give "a,b,c", and a
    // list of one entry gives that entry alone.
    CBString(const CBStringList& l, const CBString& sep);
    CBString(const CBStringList& l, char sep);
    CBString(const CBStringList& l, unsigned char sep);
    // Being virtual, it may place the record base at another address than the object, so a void*
    // made from a CBString must be cast back to CBString*, not to tagbstring*.
    virtual ~CBString();

    // The buffer may move, so pointers into it must be taken again afterwards. The text form of
    // replace asks for the text length alone and then writes the zero byte at that index, so it
    // relies on one byte more than it requests.
    void alloc(int len);

    // Assignment.
    const CBString& operator=(char c);
    const CBString& operator=(unsigned char c);
    const CBString& operator=(const char* s);
    const CBString& operator=(const CBString& b);
    const CBString& operator=(const tagbstring& x);
    const CBString& operator=(int n);
    const CBString& operator=(long n);

    // Concatenation.
    const CBString& operator+=(const CBString& b);
    const CBString& operator+=(char c);
    const CBString& operator+=(unsigned char c);
    const CBString& operator+=(const char* s);
    const CBString& operator+=(const tagbstring& x);
    const CBString& operator+=(int n);
    const CBString& operator+=(long n);

    // The result is const, so it cannot be edited or assigned to, and the left operand stays
    // unchanged.
    const CBString operator+(char c) const;
    const CBString operator+(unsigned char c) const;
    const CBString operator+(const CBString& b) const;
    const CBString operator+(const char* s) const;
    const CBString operator+(const unsigned char* s) const;
    const CBString operator+(const tagbstring& x) const;

    // Comparison.
    bool operator==(const CBString& b) const;
    bool operator==(const char* s) const;
    bool operator==(const unsigned char* s) const;
    bool operator!=(const CBString& b) const;
    bool operator!=(const char* s) const;
    bool operator!=(const unsigned char* s) const;
    bool operator<(const CBString& b) const;
    bool operator<(const char* s) const;
    bool operator<(const unsigned char* s) const;
    bool operator<=(const CBString& b) const;
    bool operator<=(const char* s) const;
    bool operator<=(const unsigned char* s) const;
    bool operator>(const CBString& b) const;
    bool operator>(const char* s) const;
    bool operator>(const unsigned char* s) const;
    bool operator>=(const CBString& b) const;
    bool operator>=(const char* s) const;
    bool operator>=(const unsigned char* s) const;
    int caselessEqual(const CBString& b) const;
    int caselessCmp(const CBString& b) const;

    // Conversions.
    operator double() const;
    operator float() const;
    operator int() const;
    operator unsigned int() const;
    // Gives the buffer itself, not a copy, so the pointer ends with the next call that moves the
    // buffer. A zero byte inside the string cuts the text short for C functions; length() still
    // counts all of it. As numeric conversions exist too, callers name the type, as in
    // static_cast<const char*>(s).
    operator const char*() const { return reinterpret_cast<const char*>(data); }
    int length() const { return slen; }
    unsigned char character(int i) const;

    // Formatting.
    void format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void format(const char* fmt, va_list args);
    // The hidden object pointer counts as argument 1, so the attribute names fmt as 2 and the
    // first value as 3.
    void formata(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Searches; -1 when nothing is found or an argument lies outside the string.
    int find(const CBString& b, int pos) const;
    int find(const char* b, int pos) const;
    int find(char c, int pos) const;
    int caselessfind(const CBString& b, int pos) const;
    int caselessfind(const char* b, int pos) const;
    // A reverse search takes pos as the rightmost start to consider and works down: in "abcabc",
    // "bc" is found at 4 from 6, but at 1 from 3.
    int reversefind(const CBString& b, int pos) const;
    int reversefind(const char* b, int pos) const;
    int reversefind(char c, int pos) const;
    int caselessreversefind(const CBString& b, int pos) const;
    int caselessreversefind(const char* b, int pos) const;
    // The chr searches treat their argument as a set of bytes whose order is irrelevant, and the
    // forms with a leading n look for a byte outside it. In "abc" from 0, findchr of "cb" gives 1
    // and nfindchr of "ab" gives 2.
    int findchr(const CBString& b, int pos) const;
    int findchr(const char* s, int pos) const;
    int nfindchr(const CBString& b, int pos) const;
    int nfindchr(const char* b, int pos) const;
    int reversefindchr(const CBString& b, int pos) const;
    int reversefindchr(const char* s, int pos) const;
    int nreversefindchr(const CBString& b, int pos) const;
    int nreversefindchr(const char* b, int pos) const;

    const CBString midstr(int left, int len) const;

    // Edits in place.
    void fill(int len, unsigned char c);
    // Overwrites without shifting the rest, and pads with fill when pos lies past the end: "cd"
    // set at 4 in "ab" with a dot gives "ab..cd".
    void setsubstr(int pos, const CBString& b, unsigned char fill);
    void setsubstr(int pos, const char* b, unsigned char fill);
    void insert(int pos, const CBString& b, unsigned char fill);
    void insert(int pos, const char* b, unsigned char fill);
    void insertchrs(int pos, int len, unsigned char fill);
    void replace(int pos, int len, const CBString& b, unsigned char fill);
    void replace(int pos, int len, const char* s, unsigned char fill);
    void findreplace(const CBString& find, const CBString& repl, int pos);
    void findreplace(const CBString& find, const char* repl, int pos);
    void findreplace(const char* find, const CBString& repl, int pos);
    void findreplace(const char* find, const char* repl, int pos);
    void findreplacecaseless(const CBString& find, const CBString& repl, int pos);
    void findreplacecaseless(const CBString& find, const char* repl, int pos);
    void findreplacecaseless(const char* find, const CBString& repl, int pos);
    void findreplacecaseless(const char* find, const char* repl, int pos);
    void remove(int pos, int len);
    // Shortens only; a len at or above the current length changes nothing, and a negative one
    // throws.
    void trunc(int len);
    void ltrim(const CBString& b);
    void rtrim(const CBString& b);
    void toupper();
    void tolower();
    void repeat(int count);

    // Sets the capacity to -1, which makes the growing and rewriting edits throw, while trunc and
    // rtrim can still shorten the string.
    void writeprotect();
    void writeallow();

    // Readers over a caller's callback.
    int gets(bNgetc getcPtr, void* parm, char terminator);
    // As with gets, a reader failure gives -1 and an empty string, while write protection throws
    // before the callback runs.
    int read(bNread readPtr, void* parm);

    // Joins of a list.
    void join(const CBStringList& l);
    void join(const CBStringList& l, const CBString& sep);
    void join(const CBStringList& l, char sep);
    void join(const CBStringList& l, unsigned char sep);

private:
    // The joining constructors pass a null p with length 0 and the full joined size as cap, which
    // gives an empty string with room for the appends that follow.
    void InitBytes(const void* p, int len, int cap, const char* failure);
    void AssignBytes(const void* p, int len, const char* noBuffer);
    void InitJoin(const CBStringList& l, const void* sep, int sepLen);
    // Appends to what is already there, so the string must be empty beforehand. A null sep means
    // that nothing goes between the entries.
    void JoinBytes(const CBStringList& l, const void* sep, int sepLen);
};

// Free functions, because a member operator needs a CBString on its left side.
const CBString operator+(const char* a, const CBString& b);
const CBString operator+(const unsigned char* a, const CBString& b);
const CBString operator+(char c, const CBString& b);
const CBString operator+(unsigned char c, const CBString& b);
const CBString operator+(const tagbstring& x, const CBString& b);

// A growable array of strings; the split methods append to it.
struct CBStringList : public std::vector<CBString> {
    void split(const CBString& b, unsigned char splitChar);
    // An empty s throws here, whereas splitstr then cuts b into single bytes.
    void split(const CBString& b, const CBString& s);
    void splitstr(const CBString& b, const CBString& s);
    // The stream is consumed although the reference is const: that covers the m_s pointer, not the
    // reader behind it.
    void split(const CBStream& b, const CBString& s);
    void split(const CBStream& b, unsigned char splitChar);
    void splitstr(const CBStream& b, const CBString& s);
};

// Buffered reader over a caller's block-read callback; owns its reader, not
// the callback's handle, which must outlive the object.
struct CBStream {
    bStream* m_s;

    CBStream(bNread readPtr, void* parm);
    ~CBStream();
    // Copying is ruled out because two objects would then own the same reader.
    CBStream(const CBStream&) = delete;
    CBStream& operator=(const CBStream&) = delete;

    int buffLengthSet(int sz);
    int buffLengthGet();
    int eof() const;
    CBString readLine(char terminator);
    CBString readLine(const CBString& terminator);
    void readLine(CBString& s, char terminator);
    void readLine(CBString& s, const CBString& terminator);
    void readLineAppend(CBString& s, char terminator);
    void readLineAppend(CBString& s, const CBString& terminator);
    CBString read();
    CBString& operator>>(CBString& s);
    CBString read(int n);
    void read(CBString& s);
    void read(CBString& s, int n);
    void readAppend(CBString& s);
    void readAppend(CBString& s, int n);
    void unread(const CBString& s);
    CBString peek() const;
    void peek(CBString& s) const;
    void peekAppend(CBString& s) const;
};

// Takes its argument by value, so each output works on a copy.
std::ostream& operator<<(std::ostream& sout, CBString b);
std::istream& operator>>(std::istream& sin, CBString& b);
std::istream& getline(std::istream& sin, CBString& b, char terminator);

}  // namespace ByteStr
