// The Lua class "KSCore": one key-store client per object.
//   KSCore(privateKeyPath, keystorePublicKey, nodeId)
//   obj:SetServer(ip, port)
//   obj:Cipher(campaign, content)    -> "@" text, or nil and a message
//   obj:Decipher(campaign, content)  -> plain content, or nil and a message
// Argument faults are Lua argument errors; key-store, key-file and content
// faults are nil and a message that holds nothing deciphered.
#pragma once

#include "KeyStoreClient.h"

#include <luagate.h>

#include <memory>

class CLockbin : public LuaGate::HybridObject<CLockbin> {
public:
  static const char className[];
  static const RegType methods[];

  explicit CLockbin(lua_State* L);
  virtual ~CLockbin();

  int SetServer(lua_State* L);
  int Cipher(lua_State* L);
  int Decipher(lua_State* L);

private:
  std::unique_ptr<Lockbin::KeyStoreClient> m_keystoreclient;
};
