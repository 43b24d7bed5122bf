// Any metadata text decodes to at most 20 entries; and the input cut into
// byte tokens, each Base64-encoded and joined by runs of spaces, decodes back
// to the same tokens.

#include "Metadata.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Encode(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned group = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(group >> shift) & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (DecodeMetadata(input.data(), input.size()).size() > kMaxMetadataEntries) std::abort();

  // Byte tokens: the first byte of each gives its length (0 to 7).
  std::vector<std::string> tokens;
  std::string encoded;
  for (size_t i = 0; i < size && tokens.size() < kMaxMetadataEntries;) {
    const size_t length = data[i] % 8;
    tokens.push_back(input.substr(i + 1, length));
    encoded += std::string(1 + data[i] / 64, ' ') + Encode(tokens.back());
    i += 1 + length;
  }
  // An empty token encodes to nothing and so is no token at all.
  std::vector<std::string> expected;
  for (const std::string& token : tokens)
    if (!token.empty()) expected.push_back(token);
  if (DecodeMetadata(encoded.data(), encoded.size()) != expected) std::abort();
  return 0;
}
