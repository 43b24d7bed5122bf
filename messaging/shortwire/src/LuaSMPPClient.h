// Lua class "Client": the client side of an SMPP link (binds to a message
// centre, sends messages, receives them) over libsmpp::CSMPPClient.
// Connection settings and message settings are properties; in Norvik mode
// incoming messages and connection losses reach the callback properties
// through the host; in poll mode incoming messages wait in a queue that
// GetMessage / GetMessages read.
#pragma once

#include "LuaMessageQueue.h"
#include "SMPPClient.h"
#include "luagate.h"

#include <memory>
#include <string>

namespace Shortwire {

class CLuaSMPPClient : public LuaGate::HybridObjectWithProperties<CLuaSMPPClient> {
public:
  static const char className[];
  static const RegType methods[];
  static const RegType getters[];
  static const RegType setters[];
  static const char* get_full_class_name_T() { return "shortwire.Client"; }

  explicit CLuaSMPPClient(lua_State* L);
  ~CLuaSMPPClient();
  // Releases the callback references, then destroys the object.
  static int gc_T(lua_State* L);

  int Bind(lua_State* L);
  int Unbind(lua_State* L);
  int IsBound(lua_State* L);
  int SendMessage(lua_State* L);
  int GetMessage(lua_State* L);
  int GetMessages(lua_State* L);

  int GetServerIP(lua_State* L);
  int SetServerIP(lua_State* L);
  int GetServerPort(lua_State* L);
  int SetServerPort(lua_State* L);
  int GetBindMode(lua_State* L);
  int SetBindMode(lua_State* L);
  int GetSystemId(lua_State* L);
  int SetSystemId(lua_State* L);
  int GetSystemType(lua_State* L);
  int SetSystemType(lua_State* L);
  int GetPassword(lua_State* L);
  int SetPassword(lua_State* L);
  int GetAddressRange(lua_State* L);
  int SetAddressRange(lua_State* L);
  int GetMessageSettings(lua_State* L);
  int SetMessageSettings(lua_State* L);
  int ReadsNil(lua_State* L);
  int SetOnConnectionLost(lua_State* L);
  int SetOnIncomingMessage(lua_State* L);

  // The Lua callbacks, in a block of their own: records posted to the host
  // hold it weakly, so a record that runs after the object was collected
  // finds nothing to call.
  struct CLuaCallbacks {
    int m_onConnectionLost = LUA_NOREF;
    int m_onIncomingMessage = LUA_NOREF;
  };

  struct PendingMessage {
    std::string from, to, content;
  };

private:
  class CESMECallbackImpl : public libsmpp::CESMECallback {
  public:
    explicit CESMECallbackImpl(CLuaSMPPClient* owner) : m_owner(owner) {}
    void OnConnectionLost(int cause) override;
    void OnIncomingMessage(const std::string& from, const std::string& to, const std::string& content) override;

  private:
    CLuaSMPPClient* const m_owner;
  };

  libsmpp::CSMPPClient& CheckClient();
  void ReleaseCallbacks(lua_State* L);
  static void PushMessage(lua_State* L, const PendingMessage& message);

  std::shared_ptr<CLuaCallbacks> m_callbacks;
  std::shared_ptr<libsmpp::CSMPPClient> m_client;
  std::shared_ptr<CESMECallbackImpl> m_callbacksImpl;
  LuaMessageQueue<PendingMessage> m_messageQueue;
};

}  // namespace Shortwire
