// Any bytes as the key store's answer: the header lines up to the first empty
// line, then the body. The status is checked as the client checks it, and
// the body read both as a key reply (opened with this node's private key) and
// as a cipher reply. A refused answer is a std::runtime_error; nothing may
// crash or leak. The node's key is a fixed test key (LOCKBIN_FUZZ_KEY), so
// that the seeds hold replies really sealed for it.
#include "KeyStoreProtocol.h"

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

template <class Read>
void Try(Read read) {
  try {
    read();
  } catch (const std::runtime_error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find("\n\n");
  std::vector<std::string> headerLines;
  std::istringstream header(input.substr(0, split));
  for (std::string line; std::getline(header, line);) headerLines.push_back(line);
  const std::string body = split == std::string::npos ? std::string() : input.substr(split + 2);
  Try([&] { Lockbin::keystore_check_header(headerLines, body); });
  Try([&] { Lockbin::EncryptedFromReply(body); });
  Try([&] { Lockbin::KeyFromReply(body, LOCKBIN_FUZZ_KEY); });
  return 0;
}
