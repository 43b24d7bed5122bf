// "IRAgentLink": the agent-side link of one cluster id. Every object of the
// process naming the same cluster id sends through one shared network
// client; each operation is one JSON command answered by one JSON reply.
//
//   local link = routeseat.IRAgentLink("cluster-1")
//   link:DiscoverIRs({"10.0.0.5:7000"})
//   local reply = link:SendCommand({command = "Ping", proxyType = "AGENT"})
#pragma once

#include "AgentCommands.h"
#include "ClusterClients.h"
#include "JSONObject.h"
#include "LuaValues.h"
#include "luagate.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace IRLink {

class CAgentIRLink : public LuaGate::RawObjectWithProperties<CAgentIRLink> {
public:
  static const char className[];
  static const RegType* const methods;  // 58 methods, see AgentCommandRows.cpp
  static const RegType getters[];
  static const RegType setters[];

  // Argument 1: the cluster id (text).
  explicit CAgentIRLink(lua_State* L);

  int DiscoverIRs(lua_State* L);
  int OnProxyDown(lua_State* L);
  int SendGenericCommand(lua_State* L);
  // The agent operation of row `Row` of the command table.
  template <std::size_t Row>
  int RunRow(lua_State* L);

  class impl;

private:
  int RunCommand(lua_State* L, const CCommandRow& row);

  std::shared_ptr<impl> pimpl;
};

class CAgentIRLink::impl : public std::enable_shared_from_this<CAgentIRLink::impl> {
public:
  explicit impl(const std::string& clusterId);

  // The sending core. A command whose "async" reads as true is sent without
  // waiting and answered {"result": "OK"} at once; otherwise the reply text
  // as it came, or null when the send failed. The command travels
  // unchanged, "async" included.
  CLinkResult Send(const JSONObject& command, int timeout);
  // The same, the reply text parsed as JSON (a parse failure throws).
  JSONObject SendCommand(const JSONObject& command, int timeout);

  // Builds and sends a row's command(s) and gives what the Lua method
  // returns, by the row's kind of result; failures become that kind's answer
  // (for a reply kept as text, PushResult makes that answer).
  CLinkResult Run(const CCommandRow& row, const CommandArguments& arguments);

  void DiscoverIRs(const JSONObject& list);
  // True when the router answered "OK".
  bool OnProxyDown(const std::string& proxyType, const std::string& proxyIP, int proxyPort,
                   int timeout);

private:
  JSONObject BuildCommand(const CCommandRow& row, const CommandArguments& arguments,
                          const JSONObject& proxyType) const;
  bool SendLabelCommand(const CCommandRow& row, const CommandArguments& arguments);

  ClientPtr m_agentIRClient;
};

}  // namespace IRLink
