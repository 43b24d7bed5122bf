#pragma once
// The metadata argument of journalcore's Log*M functions: a text of Base64
// tokens separated by spaces, each decoding to one "name=value" entry.
//
// The text is split at spaces (runs of spaces are one separator; leading and
// trailing spaces make no empty tokens) and at most the first 20 tokens are
// used. Each token is decoded with the standard alphabet (RFC 4648):
// space, tab, newline, carriage return, form feed and backspace are skipped;
// every four characters give three bytes; the first "=" ends the token (a
// pending group of two characters gives one byte, of three two bytes, of one
// nothing; the rest is ignored); without "=" a pending incomplete group is
// dropped. Any other character makes the token invalid, and it is left out.
// The text is only read; nothing is kept between calls.

#include <cstddef>
#include <string>
#include <vector>

constexpr size_t kMaxMetadataEntries = 20;

std::vector<std::string> DecodeMetadata(const char* text, size_t length);
