#include "IRLinkNetwork.h"

#include "IRProtocol.h"
#include "ReplyRecords.h"

#include <utility>

namespace RouteWire {

namespace {

// The command holds its router's reading until the Lua thread takes it, and
// waits for its answer within its sender's time-out.
void OnCommandReceived(const std::weak_ptr<IRLink::CShared>& weak, const std::string& command,
                       const NNetwork::ReplyFunction& reply, const NNetwork::RemainingTimeFunction& remaining) {
  const std::shared_ptr<IRLink::CShared> shared = weak.lock();
  if (!shared) return;
  const int key = IRLink::s_commandCallbackCounter++;
  shared->m_receivedCommands.Store(key, command, reply, NNetwork::HoldUntilTaken(), remaining());
  // A refused post leaves the command stored, unanswered, as a command that
  // Lua has no handler for.
  std::string unseen;
  if (!shared->host.Post("CommandCallback", key, shared->link)) shared->m_receivedCommands.Take(key, unseen);
}

// A router node that reached the proxy first becomes one it can send to.
void toProxyMessage(const std::weak_ptr<IRLink::CShared>& weak, const std::string& greeting) {
  const std::shared_ptr<IRLink::CShared> shared = weak.lock();
  if (!shared) return;
  IRProtocol::Greeting node;
  try {
    node = IRProtocol::ReadGreeting(greeting);
  } catch (const std::exception&) {
    return;
  }
  if (node.ip.empty() || node.port.empty()) return;
  if (const std::shared_ptr<NNetwork::CClient> routers = shared->routers.lock())
    routers->DiscoverServers({NNetwork::Endpoint(node.ip, node.port)});
}

void HandleSend(const Norvik::CHostBinding& host, int callbackRef, int64_t commandId, const void* state,
                const NNetwork::UserReply& reply) {
  CReplyRecord* record = ListRecord(std::unique_ptr<CReplyRecord>(
      new CReplyRecord{reply.success, commandId, reply.response, callbackRef, state}));
  if (!host.Post("CallbackFunction", callbackRef, record)) TakeRecord(record, callbackRef, state);
}

}  // namespace

std::shared_ptr<NNetwork::CServer> MakeProxyServer(const std::shared_ptr<IRLink::CShared>& shared,
                                                   const std::string& clusterId, uint16_t port) {
  const std::weak_ptr<IRLink::CShared> weak = shared;
  return std::make_shared<NNetwork::CServer>(
      clusterId, port,
      [weak](const std::string& request, const std::string&, const NNetwork::ReplyFunction& reply,
             const NNetwork::RemainingTimeFunction& remaining) { OnCommandReceived(weak, request, reply, remaining); },
      [weak](const std::string& greeting) { toProxyMessage(weak, greeting); },
      boost::shared_ptr<threadpool::pool>());
}

// The callback keeps its own copy of the host binding: the reply is posted
// even when the link is gone by then, so that Lua still releases the
// callback's reference.
void SendRaw(const std::shared_ptr<IRLink::CShared>& shared, NNetwork::CClient& routers,
             const std::string& command, int callbackRef, int64_t commandId, const void* state) {
  routers.Send(command, NNetwork::NoTimeout,
               [host = shared->host, callbackRef, commandId, state](const NNetwork::UserReply& reply) {
                 HandleSend(host, callbackRef, commandId, state, reply);
               });
}

}  // namespace RouteWire
