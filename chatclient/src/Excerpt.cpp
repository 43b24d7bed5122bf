#include "Excerpt.h"

namespace ChatClient {

std::string Excerpt(const char* text, size_t length) {
  if (length <= EXCERPT_BYTES) return std::string(text, length);
  size_t kept = EXCERPT_BYTES;
  // A continuation byte (10xxxxxx) would leave half a character behind.
  while (kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) --kept;
  return std::string(text, kept) + "... (" + std::to_string(length) + " bytes)";
}

}  // namespace ChatClient
