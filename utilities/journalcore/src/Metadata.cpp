/*
 * Splits a text into Base64 tokens and decodes each into an entry. DecodeMetadata finds the token
 * bounds and DecodeToken gathers the six-bit values from Sextet into groups of four. The length
 * bounds every read, so the text needs no terminating zero.
 */
#include "Metadata.h"

namespace {

// The value of a Base64 character, -1 for one to skip, -2 for any other.
int Sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\b') return -1;
  return -2;
}

bool DecodeToken(const char* token, size_t length, std::string& bytes) {
  unsigned group = 0;
  int pending = 0;
  for (size_t i = 0; i < length; ++i) {
    if (token[i] == '=') {
      // Two characters hold 12 bits, three hold 18, so the first byte sits above 4 or 10 spare
      // bits. "YQ" is 24 and 16: the group is 1552, and 1552 >> 4 is 97, "a".
      if (pending >= 2) bytes += static_cast<char>(group >> (pending == 2 ? 4 : 10));
      if (pending == 3) bytes += static_cast<char>((group >> 2) & 0xff);
      return true;
    }
    const int value = Sextet(static_cast<unsigned char>(token[i]));
    if (value == -1) continue;
    if (value == -2) return false;
    group = (group << 6) | static_cast<unsigned>(value);
    if (++pending == 4) {
      bytes += static_cast<char>((group >> 16) & 0xff);
      bytes += static_cast<char>((group >> 8) & 0xff);
      bytes += static_cast<char>(group & 0xff);
      group = 0;
      pending = 0;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> DecodeMetadata(const char* text, size_t length) {
  std::vector<std::string> entries;
  entries.reserve(kMaxMetadataEntries);
  size_t tokens = 0;
  size_t position = 0;
  while (tokens < kMaxMetadataEntries) {
    while (position < length && text[position] == ' ') ++position;
    if (position == length) break;
    const size_t start = position;
    while (position < length && text[position] != ' ') ++position;
    // Counted before decoding, so an invalid token uses up one of the 20 places too.
    ++tokens;
    std::string bytes;
    if (DecodeToken(text + start, position - start, bytes)) entries.push_back(std::move(bytes));
  }
  return entries;
}
