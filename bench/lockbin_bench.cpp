// Deciphering a 4 KiB ciphered content from Lua with the campaign key cached
// (KSCore:Decipher through lockbin.so), beside the same three Base64 decodes
// and two AES-256-CBC decryptions done directly in C++. The key store is an
// in-process HTTP server that hands out the one campaign key.
#include "ContentBuilder.h"
#include "JSONObject.h"
#include "lgHostState.h"
#include "support/RunOrThrow.h"
#include "support/RunWith.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

std::string RandomBytes(size_t size) {
  std::string bytes(size, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(&bytes[0]), static_cast<int>(size));
  return bytes;
}

// The key, plaintext and ciphered content are made once and shared by both benchmarks, so they
// decipher the same bytes. The constructor returns only when the key server is running, and the
// destructor ends it.
struct World {
  LockbinTesting::CTempDir dir;
  std::string key = RandomBytes(32);
  std::string plain = RandomBytes(4096);
  std::string content;
  httplib::Server server;
  std::thread serving;
  int port = 0;

  World() {
    LockbinTesting::WriteKeyPair(dir.Path(), "node");
    LockbinTesting::ContentParts parts;
    parts.iv = RandomBytes(16);
    parts.left = RandomBytes(7);
    parts.right = RandomBytes(11);
    content = LockbinTesting::CipheredContent(plain, key, parts);
    const std::string reply = LockbinTesting::KeyReply(key, dir.File("node_pub.pem"));
    server.Post("/corvane/apps/keystore/get_campaign_key",
                [reply](const httplib::Request&, httplib::Response& response) {
                  response.set_content(reply, "application/json");
                });
    // Binding comes before the thread starts, so the port the system picked is already stored when
    // the Lua setup reads it.
    port = server.bind_to_any_port("127.0.0.1");
    serving = std::thread([this] { server.listen_after_bind(); });
    // A stop() before the server runs is lost, and the join would wait forever.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~World() {
    // stop() makes listen_after_bind return, which lets join finish. Destroying the thread while
    // it is still joinable would end the process.
    server.stop();
    serving.join();
  }
};
// Both benchmarks dereference this without a check, so it must point to a live World before they
// run.
World* g_world = nullptr;

void BM_LuaDecipher4KiB(benchmark::State& bench) {
  LuaHostState host;
  lua_State* L = host.State();
  const std::string setup = "local lockbin = require 'lockbin'\n"
                            "ks = lockbin.KSCore('" + g_world->dir.File("node.pem") + "', '', 'bench')\n"
                            "ks:SetServer('127.0.0.1', " + std::to_string(g_world->port) + ")\n"
                            "function decipher(content) return ks:Decipher('sales', content) end";
  RunOrThrow(L, setup);
  // The content is pushed once and stays at this stack index. Each call pushes another reference
  // to the same Lua string, so the loop does not copy its bytes from C++ again.
  lua_pushlstring(L, g_world->content.data(), g_world->content.size());
  const int content = lua_gettop(L);
  auto call = [&] {
    lua_getglobal(L, "decipher");
    lua_pushvalue(L, content);
    lua_call(L, 1, 1);
    size_t size = 0;
    const char* plain = lua_tolstring(L, -1, &size);
    benchmark::DoNotOptimize(plain);
    // The pointer is used only before the pop, since Lua may collect the string afterwards. A nil
    // result gives a null pointer and so false; otherwise just the length, 4096, is compared.
    const bool same = plain && size == g_world->plain.size();
    lua_pop(L, 1);
    return same;
  };
  if (!call()) throw std::runtime_error("the first Decipher failed");  // fetches and caches the key
  for (auto _ : bench) call();
  bench.SetBytesProcessed(bench.iterations() * static_cast<int64_t>(g_world->plain.size()));
}
BENCHMARK(BM_LuaDecipher4KiB)->Unit(benchmark::kMicrosecond);

std::string Decrypt(EVP_CIPHER_CTX* ctx, const std::string& data, const std::string& key, const std::string& iv) {
  // Leaves room for one block more than the input. For 4112 bytes of ciphertext the buffer is
  // 4128: Update holds back the last block and writes 4096, Final adds 0 to 15 after removing the
  // padding, and the resize below trims the rest.
  std::string out(data.size() + EVP_MAX_BLOCK_LENGTH, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(&out[0]);
  int length = 0;
  int last = 0;
  EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                     reinterpret_cast<const unsigned char*>(iv.data()));
  EVP_DecryptUpdate(ctx, bytes, &length, reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<int>(data.size()));
  EVP_DecryptFinal_ex(ctx, bytes + length, &last);
  out.resize(static_cast<size_t>(length + last));
  return out;
}

void BM_CppDecodeAndDecrypt4KiB(benchmark::State& bench) {
  // The JSON begins at the second character. Parsing stays outside the loop, so only Base64
  // decoding and decryption are timed.
  const JSONObject fields = JSONObject::StaticParse(g_world->content.substr(1));
  const std::string initVector = fields["initVector"].toString();
  const std::string paddingInfo = fields["paddingInfo"].toString();
  const std::string encrypted = fields["encrypted"].toString();
  // One context serves every iteration; Decrypt initialises it again with the key and IV each
  // time.
  std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  for (auto _ : bench) {
    const std::string iv = JSONObject::fromBase64(initVector);
    benchmark::DoNotOptimize(Decrypt(ctx.get(), JSONObject::fromBase64(paddingInfo), g_world->key, iv));
    benchmark::DoNotOptimize(Decrypt(ctx.get(), JSONObject::fromBase64(encrypted), g_world->key, iv));
  }
  bench.SetBytesProcessed(bench.iterations() * static_cast<int64_t>(g_world->plain.size()));
}
BENCHMARK(BM_CppDecodeAndDecrypt4KiB)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunWith(argc, argv, g_world); }
