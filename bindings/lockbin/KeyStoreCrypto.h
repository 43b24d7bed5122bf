// The key-store client's cryptography over OpenSSL's libcrypto: key files in
// PEM form, this node's SHA-256 signature, envelopes sealed for one public key
// and AES-256-CBC deciphering with a campaign key. Every failure throws
// std::runtime_error carrying the text that the Lua side gets back.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>

namespace Lockbin {

struct PKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
typedef std::unique_ptr<EVP_PKEY, PKeyFree> PKey;

// The key held by a PEM file. No pass phrase is ever given, so an encrypted
// file fails at once like a file without a key of that kind.
PKey readPrivateKey(const std::string& path);
PKey readPublicKey(const std::string& path);

// The SHA-256 signature of bytes with the private key in the file at path.
std::string sign(const std::string& bytes, const std::string& privateKeyPath);

// An OpenSSL envelope (AES-256-CBC): the content under a fresh random key, that
// key sealed for one public key, and the 16-byte vector.
struct Envelope {
  std::string content;
  std::string key;
  std::string iv;
};
Envelope seal(const std::string& content, const std::string& publicKeyPath);
// The plain text of an envelope sealed for the private key in the file at path.
std::string open(const Envelope& envelope, const std::string& privateKeyPath);

// AES-256-CBC with standard block padding, final block checked: a key of 32
// bytes, a vector of 16; a wrong key or changed data fails.
std::string decipher(const std::string& data, const std::string& key, const std::string& iv);

}  // namespace Lockbin
