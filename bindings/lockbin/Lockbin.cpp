#include "Lockbin.h"

#include <stdexcept>
#include <string>

namespace {

std::string TextArgument(lua_State* L, int index) {
  size_t length = 0;
  const char* text = LuaGate::checklstring(L, index, &length);
  return std::string(text, length);
}

// Pushes the text, or nil and the message of a std::runtime_error; any other
// exception goes on to the bridge and becomes a Lua error.
template <class Call>
int TextOrFailure(lua_State* L, const Call& call) {
  std::string text;
  bool failed = false;
  try {
    text = call();
  } catch (const std::runtime_error& e) {
    text = e.what();
    failed = true;
  }
  if (failed) lua_pushnil(L);
  lua_pushlstring(L, text.data(), text.size());
  return failed ? 2 : 1;
}

}  // namespace

const char CLockbin::className[] = "KSCore";

const CLockbin::RegType CLockbin::methods[] = {
    {"SetServer", &CLockbin::SetServer},
    {"Cipher", &CLockbin::Cipher},
    {"Decipher", &CLockbin::Decipher},
    {nullptr, nullptr}};

CLockbin::CLockbin(lua_State* L) {
  const std::string privateKeyPath = TextArgument(L, 1);
  const std::string keystorePublicKey = TextArgument(L, 2);
  const std::string nodeId = TextArgument(L, 3);
  m_keystoreclient.reset(new Lockbin::KeyStoreClient(privateKeyPath, keystorePublicKey, nodeId));
}

CLockbin::~CLockbin() = default;

int CLockbin::SetServer(lua_State* L) {
  const std::string ip = TextArgument(L, 2);
  // Its low 16 bits; NaN, infinities and numbers beyond the 64-bit range have none.
  const uint16_t port = static_cast<uint16_t>(LuaGate::checkinteger(L, 3));
  m_keystoreclient->SetServer(ip, port);
  return 0;
}

int CLockbin::Cipher(lua_State* L) {
  const std::string campaign = TextArgument(L, 2);
  const std::string content = TextArgument(L, 3);
  return TextOrFailure(L, [&] { return m_keystoreclient->Cipher(campaign, content); });
}

int CLockbin::Decipher(lua_State* L) {
  const std::string campaign = TextArgument(L, 2);
  size_t size = 0;
  const char* content = LuaGate::checklstring(L, 3, &size);
  bool plainContent = false;
  const int results = TextOrFailure(L, [&] {
    std::string plain;
    plainContent = !m_keystoreclient->Decipher(campaign, content, size, plain);
    return plain;
  });
  if (!plainContent) return results;
  lua_pop(L, 1);
  lua_pushvalue(L, 3);  // a plain content goes back as the very same string
  return 1;
}
