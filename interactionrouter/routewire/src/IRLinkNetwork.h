// The network side of IRLink, run on the network library's threads: incoming
// commands are stored and posted as "CommandCallback", router greetings add
// routers, replies to the proxy's own commands are posted as
// "CallbackFunction". Every handler holds the link's shared part weakly.
#pragma once

#include "IRLink.h"

#include <memory>
#include <string>

namespace RouteWire {

// The proxy's server, not yet started.
std::shared_ptr<NNetwork::CServer> MakeProxyServer(const std::shared_ptr<IRLink::CShared>& shared,
                                                   const std::string& clusterId, uint16_t port);

// Sends command to any router node without waiting; the reply comes back to
// Lua as CallbackFunction(callbackRef, record) on the host of `shared`.
void SendRaw(const std::shared_ptr<IRLink::CShared>& shared, NNetwork::CClient& routers,
             const std::string& command, int callbackRef, int64_t commandId, const void* state);

}  // namespace RouteWire
