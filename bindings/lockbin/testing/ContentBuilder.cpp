/*
 * Builds the fixtures of a ciphering test from real OpenSSL output. WriteKeyPair puts an RSA pair
 * on disk, KeyReply seals a content key with the public half, and CipheredContent enciphers a
 * text, through Encipher, under the same content key. The key passed to those two must be equal,
 * or the reply will not open the content. Failures checked here are thrown as std::runtime_error.
 */
#include "ContentBuilder.h"

#include "JSONObject.h"
#include "KeyStoreCrypto.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace LockbinTesting {

namespace {

// The private key is written without encryption, as neither cipher nor passphrase is given. The
// file is closed before the result is looked at, so the throw leaks no handle.
void WritePem(const std::string& path, EVP_PKEY* key, bool isPrivate) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path);
  const int written = isPrivate ? PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr)
                                : PEM_write_PUBKEY(file, key);
  std::fclose(file);
  if (written != 1) throw std::runtime_error("cannot write key " + path);
}

}  // namespace

void WriteKeyPair(const std::string& dir, const std::string& name) {
  Lockbin::PKey key(EVP_RSA_gen(2048));
  if (!key) throw std::runtime_error("RSA key generation failed");
  WritePem(dir + "/" + name + ".pem", key.get(), true);
  WritePem(dir + "/" + name + "_pub.pem", key.get(), false);
}

// The caller gives a key of 32 bytes and an iv of 16: AES-256-CBC reads that many through the bare
// pointers.
std::string Encipher(const std::string& plain, const std::string& key, const std::string& iv) {
  std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // Padding adds 1 to 16 bytes, so 32 spare ones are enough.
  std::string out(plain.size() + 32, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(&out[0]);
  int length = 0;
  int last = 0;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()),
                         reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), bytes, &length, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), bytes + length, &last) != 1)
    throw std::runtime_error("AES encryption failed");
  // For 20 plain bytes the update writes one block of 16 and the final step another 16, so the 52
  // byte buffer shrinks to 32.
  out.resize(static_cast<size_t>(length + last));
  return out;
}

std::string CipheredContent(const std::string& content, const std::string& key, const ContentParts& parts) {
  std::string paddingInfo = parts.paddingInfo;
  // A text given by the caller is used as it stands, even if it disagrees with the real filler
  // lengths.
  if (paddingInfo.empty()) {
    JSONObject padding = JSONObject::MakeObject();
    padding["leftPadding"] = JSONObject(static_cast<int>(parts.left.size()));
    padding["rightPadding"] = JSONObject(static_cast<int>(parts.right.size()));
    paddingInfo = padding.Stringify();
  }
  JSONObject fields = JSONObject::MakeObject();
  fields["algorithm"] = JSONObject("aes256");
  fields["keyVersion"] = JSONObject(parts.keyVersion);
  fields["initVector"] = JSONObject(JSONObject::toBase64(parts.iv));
  fields["paddingInfo"] = JSONObject(JSONObject::toBase64(Encipher(paddingInfo, key, parts.iv)));
  // The filler is enciphered together with the content: left "ab", content "xyz" and right "c"
  // become "abxyzc", with 2 and 1 as the amounts.
  fields["encrypted"] =
      JSONObject(JSONObject::toBase64(Encipher(parts.left + content + parts.right, key, parts.iv)));
  return "@" + fields.Stringify();
}

std::string KeyReply(const std::string& key, const std::string& nodePublicKeyPath) {
  const Lockbin::Envelope envelope = Lockbin::seal(key, nodePublicKeyPath);
  JSONObject reply = JSONObject::MakeObject();
  reply["iv"] = JSONObject(JSONObject::toBase64(envelope.iv));
  reply["ek"] = JSONObject(JSONObject::toBase64(envelope.key));
  reply["data"] = JSONObject(JSONObject::toBase64(envelope.content));
  return reply.Stringify();
}

CTempDir::CTempDir() {
  // mkdtemp overwrites the six X in place, so the pattern must be a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "lockbin-XXXXXX").string();
  if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

CTempDir::~CTempDir() {
  // With an error_code, remove_all reports file errors there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

}  // namespace LockbinTesting
