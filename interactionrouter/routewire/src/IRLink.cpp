// The Lua methods of IRLink. Arguments are read and checked first (a bad one
// throws the argument error before anything is sent or kept); the network
// side is in IRLinkNetwork.cpp.
#include "IRLink.h"

#include "IRProtocol.h"
#include "IRLinkNetwork.h"
#include "ModuleEntry.h"

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace RouteWire {

const char IRLink::className[] = "IRLink";

const IRLink::RegType IRLink::methods[] = {
    {"Connect", &IRLink::Connect},
    {"RawSendCommand", &IRLink::RawSendCommand},
    {"NextId", &IRLink::NextId},
    {"SetCapability", &IRLink::SetCapability},
    {"RenameCapability", &IRLink::RenameCapability},
    {"ReserveCapability", &IRLink::ReserveCapability},
    {"ReturnCapability", &IRLink::ReturnCapability},
    {"GetSiblings", &IRLink::GetSiblings},
    {"GetIRs", &IRLink::GetIRs},
    {nullptr, nullptr}};

// One counter for the whole process, not one per link; it is atomic, so threads can advance it
// without a lock.
std::atomic<int> IRLink::s_commandCallbackCounter{0};

namespace {

// The environment key of the function given to Connect.
char s_connectFunctionKey;

// A number that does not fit in 16 bits gives an empty optional and ends in the argument error:
// 70000 is refused, not wrapped to 4464.
uint16_t CheckPort(lua_State* L, int narg) {
  const std::optional<uint16_t> port = LuaGate::tointeger<uint16_t>(LuaGate::checknumber(L, narg));
  if (!port) LuaGate::argerror(L, narg, "port out of range");
  return *port;
}

// The length comes from Lua, not from a search for the terminator, so a text with zero bytes
// inside keeps all of them.
std::string CheckText(lua_State* L, int narg) {
  size_t length = 0;
  const char* text = LuaGate::checklstring(L, narg, &length);
  return std::string(text, length);
}

}  // namespace

// The constructor's arguments start at 1, while the methods below find theirs from 2, after the
// object itself.
IRLink::IRLink(lua_State* L)
    : m_proxyServiceIp(CheckText(L, 1)), m_proxyServicePort(CheckPort(L, 2)) {
  const std::string proxyType = CheckText(L, 3);
  const std::string clusterId = CheckText(L, 4);
  m_shared = std::make_shared<CShared>();
  // A plain pointer, which does not keep the link alive: whoever holds the shared part may hold it
  // longer than the link exists.
  m_shared->link = this;
  m_shared->host = StateHost(L);
  try {
    m_proxy = MakeProxyServer(m_shared, clusterId, m_proxyServicePort);
    m_ir = std::make_shared<NNetwork::CClient>(
        clusterId, IRProtocol::BuildGreeting(m_proxyServiceIp, m_proxyServicePort, proxyType), 500,
        boost::shared_ptr<threadpool::pool>());
    m_shared->routers = m_ir;
    // Started last, once the shared part has its link, host and routers: the server's workers may
    // need them as soon as requests come in.
    m_proxy->Start();
  } catch (const std::exception& e) {
    // Throwing here means ~IRLink does not run; the members built so far are destroyed on their
    // own. The destructor can therefore count on m_proxy being set.
    throw std::runtime_error(std::string("Unable to start network server, ") + e.what());
  }
}

// The server goes first: its workers finish the requests already taken,
// which still find the shared part; then the client and its callbacks.
IRLink::~IRLink() {
  m_proxy->StopService();
  m_proxy.reset();
  m_ir.reset();
}

// Uses the address only as a key and does not dereference it, so it may be that of a link already
// collected. On true the link's userdata is left on top of the stack; on false nothing is left
// there.
bool IRLink::PushLive(lua_State* L, void* link) {
  if (!s_trackingEnabled || !link) return false;
  PushTrackingTable(L);
  lua_pushlightuserdata(L, link);
  lua_rawget(L, -2);
  // Takes the tracking table out from under the value, so that only the value remains to be
  // returned or popped.
  lua_remove(L, -2);
  if (lua_type(L, -1) == LUA_TUSERDATA) return true;
  lua_pop(L, 1);
  return false;
}

bool IRLink::TakeCommand(int key, std::string& command) { return m_shared->m_receivedCommands.Take(key, command); }

bool IRLink::AwaitsReply(int key) { return m_shared->m_receivedCommands.AwaitsReply(key); }

bool IRLink::TakeReply(int key, NNetwork::ReplyFunction& reply) {
  return m_shared->m_receivedCommands.TakeReply(key, reply);
}

int IRLink::Connect(lua_State* L) {
  const std::string ip = CheckText(L, 2);
  const uint16_t port = CheckPort(L, 3);
  // The function may be absent or nil; any other type is an error, raised before the address is
  // used.
  if (!lua_isnoneornil(L, 4)) LuaGate::checktype(L, 4, LUA_TFUNCTION);
  if (lua_isfunction(L, 4)) {
    lua_getfenv(L, 1);
    // The address of a static variable as key cannot clash with a key set by a script. A later
    // Connect with a function replaces the earlier one; without a function it leaves that one in
    // place.
    lua_pushlightuserdata(L, &s_connectFunctionKey);
    lua_pushvalue(L, 4);
    lua_rawset(L, -3);
    lua_pop(L, 1);
  }
  m_ir->DiscoverServers({NNetwork::Endpoint(ip, std::to_string(port))});
  // True means that the address was handed to the client, not that a connection is up.
  lua_pushboolean(L, 1);
  return 1;
}

int IRLink::RawSendCommand(lua_State* L) {
  const std::string command = CheckText(L, 2);
  LuaGate::checktype(L, 3, LUA_TFUNCTION);
  const int64_t commandId = LuaGate::checkinteger(L, 4);
  // luaL_ref pops what it stores, so it gets a copy of the argument. The reference keeps the
  // function from being collected while the reply is pending.
  lua_pushvalue(L, 3);
  const int callbackRef = luaL_ref(L, LUA_REGISTRYINDEX);
  try {
    // The registry's address is the same in every coroutine of a Lua state, so it identifies the
    // state whichever coroutine calls.
    SendRaw(m_shared, *m_ir, command, callbackRef, commandId, lua_topointer(L, LUA_REGISTRYINDEX));
  } catch (...) {
    // Without this a send that throws would leave the function in the registry for the life of the
    // state.
    luaL_unref(L, LUA_REGISTRYINDEX, callbackRef);
    throw;
  }
  return 0;
}

int IRLink::NextId(lua_State* L) {
  lua_pushnumber(L, static_cast<lua_Number>(++m_commandIdCounter));
  return 1;
}

int IRLink::SetCapability(lua_State* L) {
  const std::string name = CheckText(L, 2);
  const int count = LuaGate::checkinteger<int>(L, 3);
  m_proxy->SetCapability(name, count);
  return 0;
}

int IRLink::RenameCapability(lua_State* L) {
  const std::string oldName = CheckText(L, 2);
  const std::string newName = CheckText(L, 3);
  m_proxy->RenameCapability(oldName, newName);
  return 0;
}

int IRLink::ReserveCapability(lua_State* L) {
  const std::string name = CheckText(L, 2);
  lua_pushinteger(L, m_proxy->ReserveCapability(name));
  return 1;
}

int IRLink::ReturnCapability(lua_State* L) {
  const std::string name = CheckText(L, 2);
  const int ticket = LuaGate::checkinteger<int>(L, 3);
  m_proxy->ReturnCapability(name, ticket);
  return 0;
}

int IRLink::GetSiblings(lua_State* L) {
  const std::string prefix = CheckText(L, 2);
  // The loop runs over its own copy, in the set's order and without duplicates; with no siblings
  // the script gets an empty table, not nil.
  const std::set<NNetwork::Endpoint> siblings = m_proxy->GetKnownSiblings();
  lua_createtable(L, static_cast<int>(siblings.size()), 0);
  int row = 0;
  for (const NNetwork::Endpoint& sibling : siblings) {
    lua_createtable(L, 0, 3);
    lua_pushstring(L, (sibling.ip + ":" + sibling.port).c_str());
    // The prefix goes before each field name: "My" gives MySiblingAddress.
    lua_setfield(L, -2, (prefix + "SiblingAddress").c_str());
    lua_pushstring(L, sibling.ip.c_str());
    lua_setfield(L, -2, (prefix + "SiblingIP").c_str());
    lua_pushstring(L, sibling.port.c_str());
    lua_setfield(L, -2, (prefix + "SiblingPort").c_str());
    lua_rawseti(L, -2, ++row);
  }
  return 1;
}

int IRLink::GetIRs(lua_State* L) {
  const std::string prefix = CheckText(L, 2);
  const std::vector<NNetwork::ConnectionStatus> statuses = m_ir->GetConnectionStatuses();
  lua_createtable(L, static_cast<int>(statuses.size()), 0);
  int row = 0;
  for (const NNetwork::ConnectionStatus& status : statuses) {
    lua_createtable(L, 0, 4);
    // The row number advances here, not at the store below as in GetSiblings, so that IRIndex
    // equals the row's place in the table, from 1.
    lua_pushinteger(L, ++row);
    lua_setfield(L, -2, (prefix + "IRIndex").c_str());
    lua_pushstring(L, status.address.ip.c_str());
    lua_setfield(L, -2, (prefix + "IRIP").c_str());
    lua_pushstring(L, status.address.port.c_str());
    lua_setfield(L, -2, (prefix + "IRPort").c_str());
    lua_pushstring(L, status.status.c_str());
    lua_setfield(L, -2, (prefix + "IRStatus").c_str());
    lua_rawseti(L, -2, row);
  }
  return 1;
}

}  // namespace RouteWire
