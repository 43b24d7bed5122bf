/*
 * Reads PEM keys and signs, seals, opens and deciphers byte strings through OpenSSL's EVP calls.
 * Nothing is kept between calls: sign, seal and open read their key file anew each time. What seal
 * produces with a public key, open turns back with the matching private key, while decipher takes
 * the key and the vector directly. These three set up a cipher context and leave the data to
 * Transform. Refusals by OpenSSL go through Fail, and a context that can not be allocated is
 * std::bad_alloc.
 */
#include "KeyStoreCrypto.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>
#include <stdexcept>

namespace Lockbin {

namespace {

const int kIvSize = 16;
const size_t kKeySize = 32;
// EVP updates take int lengths: longer inputs go in pieces.
const size_t kPiece = 1u << 30;

struct FileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
typedef std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> CipherCtx;

// Refuses every pass-phrase request, so OpenSSL never prompts on a terminal.
int NoPassphrase(char*, int, int, void*) { return -1; }

// Drops what a failed call left in this thread's OpenSSL error queue, then throws.
[[noreturn]] void Fail(const std::string& message) {
  ERR_clear_error();
  throw std::runtime_error(message);
}

// The file is closed and the key freed on every way out, throws included. A null from read gives
// one message for damaged text, a locked key and a key of the other kind, and kind only words the
// open failure.
template <class Read>
PKey ReadKey(const std::string& path, const char* kind, Read read) {
  std::unique_ptr<FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
  if (!file) Fail(std::string("can not open ") + kind + " in path " + path);
  PKey key(read(file.get()));
  if (!key) Fail("invalid PEM file in path " + path);
  return key;
}

// The cipher belongs to the library, so callers never free it.
const EVP_CIPHER* Aes256Cbc() {
  const EVP_CIPHER* cipher = EVP_get_cipherbyname("aes-256-cbc");
  if (!cipher) Fail("can not open cipher aes256");
  return cipher;
}

CipherCtx NewCipherCtx() {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw std::bad_alloc();
  return ctx;
}

const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Runs the update step over the whole input and then the final step; false
// when either fails.
template <class Update, class Final>
bool Transform(EVP_CIPHER_CTX* ctx, const std::string& input, std::string& output, Update update,
               Final final) {
  // The spare room holds the padding block and keeps &output[0] valid for an empty input. Sealing
  // 16 bytes writes 16 in the update and 16 more in the final step, so the text ends up 32 bytes
  // long.
  output.resize(input.size() + EVP_MAX_BLOCK_LENGTH);
  unsigned char* out = reinterpret_cast<unsigned char*>(&output[0]);
  size_t written = 0;
  // An empty input skips the loop. The final step alone then writes one padding block when
  // sealing, and fails when deciphering.
  for (size_t done = 0; done < input.size(); done += kPiece) {
    // The cast loses nothing, as a piece is at most 2^30 bytes. An input of 2.5 GiB goes in pieces
    // of 1, 1 and 0.5 GiB.
    const int piece = static_cast<int>(std::min(kPiece, input.size() - done));
    int length = 0;
    // The context may hold bytes back for the next call, so the output position advances by length
    // and not by piece. After a false, output still has its full working size and must be dropped,
    // as the callers do by throwing.
    if (update(ctx, out + written, &length, Bytes(input) + done, piece) != 1) return false;
    written += static_cast<size_t>(length);
  }
  int length = 0;
  // When deciphering, this step checks the padding, so bytes written before it are not yet
  // accepted.
  if (final(ctx, out + written, &length) != 1) return false;
  output.resize(written + static_cast<size_t>(length));
  return true;
}

}  // namespace

PKey readPrivateKey(const std::string& path) {
  return ReadKey(path, "privateKey",
                 [](FILE* file) { return PEM_read_PrivateKey(file, nullptr, NoPassphrase, nullptr); });
}

PKey readPublicKey(const std::string& path) {
  return ReadKey(path, "publicKey",
                 [](FILE* file) { return PEM_read_PUBKEY(file, nullptr, NoPassphrase, nullptr); });
}

std::string sign(const std::string& bytes, const std::string& privateKeyPath) {
  const PKey key = readPrivateKey(privateKeyPath);
  const EVP_MD* digest = EVP_get_digestbyname("sha256");
  if (!digest) Fail("can not open digest sha256");
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx) throw std::bad_alloc();
  // The key's size is only an upper limit. EVP_SignFinal reports the real length, which can be
  // shorter for some key types, and the text is cut to it.
  std::string signature(static_cast<size_t>(EVP_PKEY_get_size(key.get())), '\0');
  unsigned int length = 0;
  if (signature.empty() || EVP_DigestInit_ex(ctx.get(), digest, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_SignFinal(ctx.get(), reinterpret_cast<unsigned char*>(&signature[0]), &length, key.get()) != 1)
    Fail("can not sign file");
  signature.resize(length);
  return signature;
}

Envelope seal(const std::string& content, const std::string& publicKeyPath) {
  PKey key = readPublicKey(publicKeyPath);
  const EVP_CIPHER* cipher = Aes256Cbc();
  const CipherCtx ctx = NewCipherCtx();
  Envelope envelope;
  // Room for the largest sealed key; EVP_SealInit sets the real length, and fills the vector with
  // random bytes.
  envelope.key.resize(static_cast<size_t>(EVP_PKEY_get_size(key.get())));
  envelope.iv.resize(kIvSize);
  unsigned char* sealedKey = reinterpret_cast<unsigned char*>(&envelope.key[0]);
  // EVP_SealInit can seal for several public keys and so takes arrays; here they have one entry.
  EVP_PKEY* keys[] = {key.get()};
  int sealedKeyLength = 0;
  if (envelope.key.empty() ||
      EVP_SealInit(ctx.get(), cipher, &sealedKey, &sealedKeyLength,
                   reinterpret_cast<unsigned char*>(&envelope.iv[0]), keys, 1) != 1)
    Fail("can not init seal");
  envelope.key.resize(static_cast<size_t>(sealedKeyLength));
  if (!Transform(ctx.get(), content, envelope.content, EVP_EncryptUpdate, EVP_SealFinal))
    Fail("can not seal data");
  return envelope;
}

std::string open(const Envelope& envelope, const std::string& privateKeyPath) {
  const PKey key = readPrivateKey(privateKeyPath);
  const EVP_CIPHER* cipher = Aes256Cbc();
  // EVP_OpenInit gets the vector as a bare pointer and reads as many bytes as the cipher needs, so
  // a shorter one must be refused first.
  if (envelope.iv.size() != static_cast<size_t>(EVP_CIPHER_get_iv_length(cipher))) Fail("invalid IV size");
  // The sealed key's length is passed as an int below.
  if (envelope.key.size() > INT_MAX) Fail("can not open encrypted data");
  const CipherCtx ctx = NewCipherCtx();
  std::string plain;
  if (EVP_OpenInit(ctx.get(), cipher, Bytes(envelope.key), static_cast<int>(envelope.key.size()),
                   Bytes(envelope.iv), key.get()) != 1 ||
      !Transform(ctx.get(), envelope.content, plain, EVP_DecryptUpdate, EVP_OpenFinal))
    Fail("can not open encrypted data");
  return plain;
}

std::string decipher(const std::string& data, const std::string& key, const std::string& iv) {
  // EVP_DecryptInit_ex is told no lengths, so both sizes must be right before it reads through the
  // pointers.
  if (key.size() != kKeySize) Fail("invalid key size");
  if (iv.size() != static_cast<size_t>(kIvSize)) Fail("invalid IV size");
  const EVP_CIPHER* cipher = Aes256Cbc();
  const CipherCtx ctx = NewCipherCtx();
  std::string plain;
  if (EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, Bytes(key), Bytes(iv)) != 1 ||
      !Transform(ctx.get(), data, plain, EVP_DecryptUpdate, EVP_DecryptFinal_ex))
    Fail("can not decipher content");
  return plain;
}

}  // namespace Lockbin
