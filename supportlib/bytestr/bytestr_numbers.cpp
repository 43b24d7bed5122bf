// CBString number texts, number conversions and formatting.
#include "bytestrwrap_internal.h"

#include <climits>
#include <cstdio>
#include <cstring>

using namespace bytestr_detail;

namespace ByteStr {

using detail::RecordPtr;
using detail::Throw;
using detail::kWriteProtection;

namespace {

// Room for any "%d", "%ld", "%g" text and for the "%f" text of any float
// (at most 39 integer digits, a sign and six decimals).
const int kNumberRoom = 64;

// The printf text of one number, with its length.
struct NumberText {
    char text[kNumberRoom];
    int length;
};

template <class T>
NumberText Print(const char* conv, T value) {
    NumberText number;
    number.length = std::snprintf(number.text, sizeof number.text, conv, value);
    return number;
}

template <class T>
T Scan(const CBString& s, const char* conv, const char* failure) {
    T v;
    if (std::sscanf(static_cast<const char*>(s), conv, &v) != 1) Throw(failure);
    return v;
}

// Most formatted texts (names, ids, short messages) fit here, so formatting
// costs no allocation beyond the string's own growth.
const int kFormatRoom = 256;

// Formats into a buffer apart from the string, then hands the whole text to
// `apply` (assign or append): the string changes only after the formatting is
// complete, so the arguments may point into it. A text too long for the stack
// buffer is formatted again into a work record made at its reported size.
template <class Apply>
void FormatThen(const char* fmt, va_list args, Apply apply) {
    char room[kFormatRoom];
    va_list pass;
    va_copy(pass, args);
    const int reported = std::vsnprintf(room, sizeof room, fmt, pass);
    va_end(pass);
    if (reported >= 0 && reported < kFormatRoom) {
        apply(View(room, static_cast<int>(std::strlen(room))));  // a formatted zero byte ends the text
        return;
    }
    RecordPtr work(reported >= 0 && reported < INT_MAX - 2 ? bfromcstralloc(reported + 2, "") : nullptr);
    if (work) {
        va_copy(pass, args);
        std::vsnprintf(reinterpret_cast<char*>(work->data), static_cast<size_t>(reported) + 1, fmt, pass);
        va_end(pass);
        work->slen = static_cast<int>(std::strlen(reinterpret_cast<char*>(work->data)));
    } else {
        work.reset(bvformat(fmt, args));  // no length reported: let the growing passes find it
    }
    if (!work) Throw("CBString::CBString::format out of memory.");
    apply(*work);
}

}  // namespace

CBString::CBString(float f) {
    NumberText number = Print("%f", static_cast<double>(f));
    InitBytes(number.text, number.length, number.length + 1, "CBString::Failure in (float) constructor");
}

CBString::CBString(double d) {
    NumberText number = Print("%g", d);
    InitBytes(number.text, number.length, number.length + 1, "CBString::Failure in (double) constructor");
}

const CBString& CBString::operator=(int n) { return *this = Print("%d", n).text; }

const CBString& CBString::operator+=(int n) { return *this += Print("%d", n).text; }

const CBString& CBString::operator=(long n) { return *this = Print("%ld", n).text; }

const CBString& CBString::operator+=(long n) { return *this += Print("%ld", n).text; }

CBString::operator double() const { return Scan<double>(*this, "%lf", "CBString::Unable to convert to a double"); }

CBString::operator float() const { return Scan<float>(*this, "%f", "CBString::Unable to convert to a float"); }

CBString::operator int() const { return Scan<int>(*this, "%d", "CBString::Unable to convert to an int"); }

CBString::operator unsigned int() const {
    return Scan<unsigned int>(*this, "%u", "CBString::Unable to convert to an unsigned int");
}

void CBString::format(const char* fmt, va_list args) {
    if (mlen <= 0) Throw(kWriteProtection);
    if (!fmt) {
        *this = "<NULL>";
        Throw("CBString::CBString::format (NULL, ...) is erroneous.");
    }
    FormatThen(fmt, args, [this](const tagbstring& text) { *this = text; });
}

void CBString::format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    try {
        format(fmt, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

void CBString::formata(const char* fmt, ...) {
    if (mlen <= 0) Throw(kWriteProtection);
    if (!fmt) {
        *this += "<NULL>";
        Throw("CBString::CBString::formata (NULL, ...) is erroneous.");
    }
    va_list args;
    va_start(args, fmt);
    try {
        FormatThen(fmt, args, [this](const tagbstring& text) { *this += text; });
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

}  // namespace ByteStr
