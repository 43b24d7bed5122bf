// Ciphered contents from outside, deciphered with a fixed campaign key as if
// it were cached. The first byte picks the form: odd, the rest is the whole
// content ("@" and JSON or anything else); even, the rest is a padding text
// and a content (split at the first zero byte), enciphered properly under the
// key so that the padding reading and trimming are reached.
#include "ContentBuilder.h"
#include "KeyStoreProtocol.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

const std::string kKey(32, '\x5c');

void Decipher(const std::string& content) {
  JSONObject fields;
  if (!Lockbin::ReadCipheredContent(content.data(), content.size(), fields)) return;
  try {
    int version = 0;
    Lockbin::KeyName("campaign", fields, &version);
    const std::string plain = Lockbin::OpenCipheredContent(fields, kKey);
    if (plain.size() > content.size()) __builtin_trap();  // nothing beyond what was given
  } catch (const std::runtime_error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    Decipher(rest);
    return 0;
  }
  const size_t split = rest.find('\0');
  LockbinTesting::ContentParts parts;
  parts.paddingInfo = rest.substr(0, split);
  if (parts.paddingInfo.empty()) parts.paddingInfo = "{}";
  const std::string content = split == std::string::npos ? std::string() : rest.substr(split + 1);
  Decipher(LockbinTesting::CipheredContent(content, kKey, parts));
  return 0;
}
