// The Lua side of "IRAgentLink": each method reads and checks all of its
// arguments first (faults there are Lua errors), then builds and sends its
// command, turning a failure into the method's kind of result, and pushes
// that result last.
#include "AgentIRLink.h"

#include "IRProtocol.h"
#include "LuaValues.h"

namespace IRLink {

namespace {
const char kProxyDownFailed[] = "timeout waiting in OnProxyDown";

// true; or false and the reason.
int PushOutcome(lua_State* L, bool ok, const std::string& failure) {
  lua_pushboolean(L, ok);
  if (ok) return 1;
  lua_pushlstring(L, failure.data(), failure.size());
  return 2;
}
}  // namespace

const char CAgentIRLink::className[] = "IRAgentLink";

const CAgentIRLink::RegType CAgentIRLink::getters[] = {{nullptr, nullptr}};
const CAgentIRLink::RegType CAgentIRLink::setters[] = {{nullptr, nullptr}};

CAgentIRLink::CAgentIRLink(lua_State* L) : pimpl(std::make_shared<impl>(CheckText(L, 1))) {}

int CAgentIRLink::DiscoverIRs(lua_State* L) {
  const JSONObject list = ReadValue(L, 2);
  bool ok = true;
  std::string failure;
  try {
    pimpl->DiscoverIRs(list);
  } catch (const std::exception& e) {
    ok = false;
    failure = e.what();
  }
  return PushOutcome(L, ok, failure);
}

int CAgentIRLink::OnProxyDown(lua_State* L) {
  const std::string proxyType = CheckText(L, 2);
  const std::string proxyIP = CheckText(L, 3);
  const int proxyPort = CheckInt32(L, 4);
  const int timeout = OptTimeout(L, 5);
  bool ok = false;
  std::string failure = kProxyDownFailed;
  try {
    ok = pimpl->OnProxyDown(proxyType, proxyIP, proxyPort, timeout);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  return PushOutcome(L, ok, failure);
}

int CAgentIRLink::SendGenericCommand(lua_State* L) {
  const JSONObject command = ReadValue(L, 2);
  CLinkResult reply;
  try {
    reply = pimpl->Send(command, NNetwork::NoTimeout);
  } catch (const std::exception& e) {
    reply = IRProtocol::MakeInternalError(e.what());
  }
  return PushResult(L, reply);
}

}  // namespace IRLink
