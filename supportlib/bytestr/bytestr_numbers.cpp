// CBString number texts, number conversions and formatting.
#include "bytestrwrap_internal.h"

#include <cstdio>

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

RecordPtr FormatWork(const char* fmt, va_list args) {
    bstring work = bvformat(fmt, args);
    if (!work) Throw("CBString::CBString::format out of memory.");
    return RecordPtr(work);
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
    // Formatting into a separate record lets the arguments point into this string.
    RecordPtr work = FormatWork(fmt, args);
    *this = *work;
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
    RecordPtr work;
    try {
        work = FormatWork(fmt, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    *this += *work;
}

}  // namespace ByteStr
