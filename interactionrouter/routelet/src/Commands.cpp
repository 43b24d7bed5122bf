// CRoutelet: commands to the proxy under test, capabilities and the time server.
#include "HarnessSteps.h"
#include "JSONLua.h"
#include "Routelet.h"
#include "TimeServer.h"

#include <climits>
#include <optional>

namespace Routelet {

namespace {

// Given to each SendToProxy call below, synchronous or not. It is separate from the time-out a
// script passes to WaitAsyncCommandReply.
const int kSendTimeoutSeconds = 10;

// The next command number: wraps without overflow and never gives -1.
int NextNumber(int number) {
  // INT_MAX + 1 would be undefined for a signed int, so the count goes on from INT_MIN.
  int next = number == INT_MAX ? INT_MIN : number + 1;
  // After -2 comes 0. The waits that are not for a reply carry -1 as their number, and
  // WaitAsyncCommandReply refuses it.
  return next == -1 ? 0 : next;
}

// The node number at index as given; 0, which names no node, for what no integer holds.
lua_Integer NodeNumber(lua_State* L, int index) {
  // Both callers refuse anything below 1, so a number that fails here ends as "Server does not
  // exist".
  return LuaGate::tointeger<lua_Integer>(lua_tonumber(L, index)).value_or(0);
}

}  // namespace

int CRoutelet::SendCommand(lua_State* L) { return Send(L, false); }
int CRoutelet::SendAsyncCommand(lua_State* L) { return Send(L, true); }

// Lua arguments: 2 the command, 3 the node (counted from 1, the first if left out), 4 the target,
// 5 and 6 an address and port in place of the configured ones. A string target is one capability,
// an array several; with any other target the command goes to the address. Gives true and the
// reply, or true and the command's number if async.
int CRoutelet::Send(lua_State* L, bool async) {
  if (m_irServer.empty()) return Fail(L, "Must be connected to a node to send command");
  const lua_Integer server = lua_isnoneornil(L, 3) ? 1 : NodeNumber(L, 3);
  if (server < 1 || server > static_cast<lua_Integer>(m_irServer.size())) return Fail(L, "Server does not exist");
  // An unconvertible target is a Lua error with the conversion's text.
  const JSONObject target = lua_isnoneornil(L, 4) ? JSONObject() : LuaTable2JSON(L, 4);

  std::string proxyType, ip, port;
  {
    // The defaults are copied so that the lock is free again before the send, which may block for
    // the whole time-out while network threads need the lock.
    std::lock_guard<std::recursive_mutex> lock(m_shared->m_luaMutex);
    proxyType = m_shared->m_proxyType;
    ip = m_shared->m_proxyIP;
    port = std::to_string(m_shared->m_proxyPort);
  }
  // lua_tostring gives null for a value that is neither string nor number; a std::string must not
  // be built from that, so it becomes "".
  if (!lua_isnoneornil(L, 5)) ip = lua_tostring(L, 5) ? lua_tostring(L, 5) : "";
  if (!lua_isnoneornil(L, 6)) {
    const lua_Number given = lua_tonumber(L, 6);
    const std::optional<lua_Integer> whole = LuaGate::tointeger<lua_Integer>(given);
    if (!whole) LuaGate::argerror(L, 6, LuaGate::rangemessage<lua_Integer>(given).c_str());
    port = std::to_string(*whole);
  }

  NIRServer::CIRServer node = m_irServer[server - 1];
  std::string failure;
  try {
    // Converted inside the try, so a command holding, say, a function comes back as false and the
    // text, whereas a bad target leaves this method as an exception.
    const JSONObject command = LuaTable2JSON(L, 2);
    std::vector<std::string> capabilities;
    if (target.GetType() == JSONObject::JST_ARRAY) {
      for (size_t i = 0; i < target.Size(); ++i) capabilities.push_back(target[static_cast<int>(i)].toString());
    }
    if (async) {
      int number = 0;
      {
        // Reading and advancing under one lock keeps two sends from sharing a number: with 7
        // stored, this command gets 7 and the next one 8. It is done before the send because the
        // callback needs the number.
        std::lock_guard<std::recursive_mutex> lock(m_shared->m_luaMutex);
        number = m_shared->m_nextAsyncReplyNumber;
        m_shared->m_nextAsyncReplyNumber = NextNumber(number);
      }
      // The callback may outlive the harness object; a weak pointer lets the shared state go, and
      // a reply that comes later is dropped.
      std::weak_ptr<CShared> shared = m_shared;
      NIRServer::ProxyReplyFunction callback = [shared, number](const JSONObject& reply, const std::string& replyIp,
                                                                const std::string& replyPort) {
        if (auto held = shared.lock()) held->AsyncReply(number, reply, replyIp, replyPort);
        ReachStep(HarnessStep::ReplyTaken);
      };
      if (target.GetType() == JSONObject::JST_STRING) {
        node.SendToProxy(proxyType, target.toString(), command, kSendTimeoutSeconds, callback);
      } else if (target.GetType() == JSONObject::JST_ARRAY) {
        node.SendToProxy(proxyType, capabilities, command, kSendTimeoutSeconds, callback);
      } else {
        node.SendToProxy(proxyType, ip, port, command, kSendTimeoutSeconds, callback);
      }
      lua_pushboolean(L, 1);
      // The script passes this number to WaitAsyncCommandReply to get the matching reply.
      lua_pushinteger(L, number);
      return 2;
    }
    JSONObject reply;
    // Filled in by the two capability overloads; the script is not given them.
    std::string replyIp, replyPort;
    if (target.GetType() == JSONObject::JST_STRING) {
      node.SendToProxy(proxyType, target.toString(), command, kSendTimeoutSeconds, reply, replyIp, replyPort);
    } else if (target.GetType() == JSONObject::JST_ARRAY) {
      node.SendToProxy(proxyType, capabilities, command, kSendTimeoutSeconds, reply, replyIp, replyPort);
    } else {
      node.SendToProxy(proxyType, ip, port, command, kSendTimeoutSeconds, reply);
    }
    lua_pushboolean(L, 1);
    // If this throws, the true already pushed does no harm: Fail pushes its own pair, and Lua
    // takes the top two values.
    JSON2LuaTable(L, reply);
    return 2;
  } catch (const std::exception& e) {
    // The text is copied because e ends with the handler, and Fail runs after it.
    failure = e.what();
  }
  return Fail(L, failure);
}

int CRoutelet::WaitAsyncCommandReply(lua_State* L) {
  if (lua_type(L, 2) != LUA_TNUMBER) return Fail(L, "Error, parameter 1 (timeout) must be a number");
  const lua_Number timeout = lua_tonumber(L, 2);
  // Written as a negation so that NaN, which fails every comparison, is refused too.
  if (!(timeout >= 0)) return Fail(L, "Error, parameter 1 (timeout) must be greater or equal than 0");
  if (timeout > kLongestWaitMs) return Fail(L, "Error, parameter 1 (timeout) must be at most 2147483647");
  if (lua_type(L, 3) != LUA_TNUMBER) return Fail(L, "Error, parameter 2 (command id) must be a number");
  // Command numbers are ints: cut to one, 2^32 + 5 would wait for number 5.
  const std::optional<int> number = LuaGate::tointeger<int>(lua_tonumber(L, 3));
  if (!number) return Fail(L, "Error, parameter 2 (command id) must be from -2147483648 to 2147483647");
  if (*number == -1) return Fail(L, "Error, parameter 2 (command id) can't be -1");
  // A reply that has already come is returned at once; otherwise the test yields until it comes or
  // the time is up.
  return StartWait(L, Wait{Wait::AsyncReply, *number, WaitMs(timeout)});
}

int CRoutelet::AddCapability(lua_State* L) { return ChangeCapability(L, true); }
int CRoutelet::RemoveCapability(lua_State* L) { return ChangeCapability(L, false); }

int CRoutelet::ChangeCapability(lua_State* L, bool add) {
  if (m_irServer.empty()) return Fail(L, "Must be connected to a node to send command");
  if (lua_type(L, 2) != LUA_TSTRING) return Fail(L, "Error, parameter 1 (capability) must be a string");
  if (lua_type(L, 3) != LUA_TNUMBER) return Fail(L, "Error, parameter 2 (server) must be a number");
  const lua_Integer server = NodeNumber(L, 3);
  if (server < 1 || server > static_cast<lua_Integer>(m_irServer.size())) return Fail(L, "Server does not exist");
  size_t length = 0;
  const char* text = lua_tolstring(L, 2, &length);
  const std::string name(text, length);  // every byte: capabilities travel with their length
  if (add) {
    m_irServer[server - 1].AddCapability(name);
  } else {
    m_irServer[server - 1].RemoveCapability(name);
  }
  lua_pushboolean(L, 1);
  return 1;
}

int CRoutelet::SetGlobalTimerPort(lua_State* L) {
  const lua_Number port = lua_tonumber(L, 2);
  // The range is checked before the cast below, which drops a fraction: 8080.7 becomes 8080.
  if (lua_type(L, 2) != LUA_TNUMBER || !(port >= 1 && port < 65536)) {
    return Fail(L, "Error, parameter 1 (port) must be an integer");
  }
  std::string failure;
  try {
    std::lock_guard<std::recursive_mutex> lock(m_shared->m_luaMutex);
    // The old server stops before the new one starts, so the same port can be used again. If the
    // start throws, the pointer is already empty and the destructor has nothing to stop.
    if (m_globalTimerStub) m_globalTimerStub->StopService();
    m_globalTimerStub.reset();
    m_globalTimerStub = StartTimeServer(m_clusterID, static_cast<int>(port), m_shared->m_globalTimerOffset);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) return Fail(L, failure);
  lua_pushboolean(L, 1);
  return 1;
}

int CRoutelet::SetGlobalTimerOffset(lua_State* L) {
  const lua_Number offset = lua_tonumber(L, 2);
  // Both bounds are exclusive, so the cast below cannot overflow.
  if (lua_type(L, 2) != LUA_TNUMBER || !(offset > INT_MIN && offset < INT_MAX)) {
    return Fail(L, "Error, parameter 1 (offset) must be an integer");
  }
  // Stored before the wait below, so the offset stays changed even if that wait is refused outside
  // the test function.
  m_shared->m_globalTimerOffset->store(static_cast<int>(offset));
  // Any third argument but nil, even false, skips the wait.
  if (!lua_isnoneornil(L, 3)) {
    lua_pushboolean(L, 1);
    return 1;
  }
  // Gives the cluster's time clients a polling round to see the new offset.
  return StartWait(L, Wait{Wait::Sleep, -1, 5500});
}

int CRoutelet::GetGlobalTime(lua_State* L) {
  lua_pushboolean(L, 1);
  lua_pushnumber(L, GlobalTimeSeconds(m_shared->m_globalTimerOffset->load()));
  return 2;
}

}  // namespace Routelet
