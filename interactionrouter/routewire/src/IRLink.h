// "IRLink": makes a proxy process a member of a router cluster. A network
// server on the proxy's own port takes the router nodes' greetings and
// commands; a network client of the router nodes carries the proxy's own
// commands. Whatever arrives on a network thread reaches Lua through a post
// to the event-loop host, so Lua code only runs on the host's Lua thread.
//
//   local wire = require "routewire.core"
//   local link = wire.IRLink("10.0.0.7", 7100, "MAIL", "cluster-1")
//   link._handle_callbacks = function(command, reply) reply('{"result":"OK"}') end
//   link:Connect("10.0.0.5", 7000)
//   link:RawSendCommand('{"command":"Ping"}', function(ok, id, text) end, link:NextId())
#pragma once

#include "Network.h"
#include "NorvikInterface.h"
#include "StoredCommands.h"
#include "luagate.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace RouteWire {

class IRLink : public LuaGate::HybridObject<IRLink> {
public:
  static const char className[];
  static const RegType methods[];
  static const char* get_full_class_name_T() { return "routewire.IRLink"; }

  // Arguments 1 to 4: proxy ip, proxy port, proxy type, cluster id.
  explicit IRLink(lua_State* L);
  virtual ~IRLink();

  int Connect(lua_State* L);
  int RawSendCommand(lua_State* L);
  int NextId(lua_State* L);
  int SetCapability(lua_State* L);
  int RenameCapability(lua_State* L);
  int ReserveCapability(lua_State* L);
  int ReturnCapability(lua_State* L);
  int GetSiblings(lua_State* L);
  int GetIRs(lua_State* L);

  // The liveness check of posts and reply closures: pushes the userdata of
  // the link at `link` when it is a live link of this Lua state and returns
  // true; a collected link has already left the tracking table, so the
  // pointer is never followed for it.
  static bool PushLive(lua_State* L, void* link);

  // The text of the command stored under key, which stays stored and is
  // taken by the Lua thread now; false when there is none.
  bool TakeCommand(int key, std::string& command);
  // Whether the command stored under key is still unanswered.
  bool AwaitsReply(int key);
  // Removes the command stored under key and gives its reply function; false
  // when it was answered already.
  bool TakeReply(int key, NNetwork::ReplyFunction& reply);

  // The process-wide key of the next incoming command.
  static std::atomic<int> s_commandCallbackCounter;

  // What the network threads share with the object (the stored commands
  // live here); they hold it weakly, so nothing of theirs outlives the link.
  struct CShared {
    IRLink* link;
    Norvik::CHostBinding host;
    std::weak_ptr<NNetwork::CClient> routers;
    CStoredCommands m_receivedCommands;
  };

private:
  std::string m_proxyServiceIp;
  uint16_t m_proxyServicePort;
  std::shared_ptr<NNetwork::CServer> m_proxy;
  std::shared_ptr<NNetwork::CClient> m_ir;
  std::shared_ptr<CShared> m_shared;
  std::atomic<int64_t> m_commandIdCounter{0};
};

}  // namespace RouteWire
