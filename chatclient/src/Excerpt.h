// How an error text quotes a value given by the caller, or a command or
// response built from one: whole up to EXCERPT_BYTES bytes, else its first
// EXCERPT_BYTES bytes (cut back to a whole UTF-8 character), "..." and its
// length, as in `AAAA... (10485762 bytes)`. A failure stays short and cheap
// however large the value.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace ChatClient {

constexpr size_t EXCERPT_BYTES = 64;

std::string Excerpt(const char* text, size_t length);
inline std::string Excerpt(const std::string& text) { return Excerpt(text.data(), text.size()); }
inline std::string Excerpt(const char* text) { return Excerpt(text, std::strlen(text)); }

}  // namespace ChatClient
