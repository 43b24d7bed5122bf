// CIRServer: one node of an interaction-router cluster as a component. A
// network server on the node's own port takes requests (from agent links and
// peers) and greetings (from proxies); for each proxy type a network client
// of the proxies of that type carries the node's commands to them. The node
// does not decide what a request means: it hands each parsed request, with a
// reply function, to its owner through IIRCallbacks.
//
//   auto owner = std::make_shared<CMyOwner>();           // an IIRCallbacks
//   CIRServer node("cluster-1", "10.0.0.5", 7000, "IR", logger);
//   node.SetServerReference(owner);
//   node.StartServer();
//   JSONObject reply; std::string ip, port;
//   node.SendToProxy("MAIL", command, 10, reply, ip, port);
//
// Copies of a handle are the same node; the node stops with its last handle,
// which its owner keeps for as long as the node serves (a handle dropped last
// on one of the node's own network threads could not join them). Handlers
// hold the node and its owner weakly.
#pragma once

#include "JSONObject.h"
#include "Network.h"
#include "libQuillet2Cpp.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace NIRServer {

class CIRServer;

class IIRCallbacks {
public:
  virtual ~IIRCallbacks() = default;
  // A proxy greeted the node (on a network thread).
  virtual void ProxyConnected(const std::string& greeting) {}
  // A request; reply may be called once, later, from any thread. A standard
  // exception thrown here is answered {"result": "FAIL", ...}. It runs in
  // the node's network request handler, and the request holds its
  // connection's reading until this returns; an owner that queues the
  // request for later keeps it counted until taken with
  // NNetwork::HoldUntilTaken.
  virtual void DoStuff(CIRServer node, const JSONObject& request,
                       const std::function<void(const JSONObject&)>& reply) = 0;
};

struct ProxyStatus {
  std::string IP;
  std::string port;
  std::string type;
  std::string status;
};

typedef std::function<void(const JSONObject& reply, const std::string& ip, const std::string& port)>
    ProxyReplyFunction;

// Writes the value as JSON text and hands it to the network reply function.
void JSONReply(const JSONObject& reply, const NNetwork::ReplyFunction& send);

class CIRServer {
public:
  // Port 1..65535, else std::invalid_argument. Nothing listens before StartServer.
  CIRServer(const std::string& clusterId, const std::string& ip, int port, const std::string& nodeType,
            const NLibQuillet2Cpp::CLogger& logger = NLibQuillet2Cpp::CLogger("CIRServer"));

  void SetServerReference(const std::weak_ptr<IIRCallbacks>& owner);
  void StartServer();  // throws std::exception when the port cannot be opened
  void StopServer();

  std::string GetClusterID() const;
  ProxyStatus GetSelf() const;  // IP and port only
  std::vector<ProxyStatus> GetSiblings() const;
  std::vector<ProxyStatus> GetProxies() const;
  void AddCapability(const std::string& name);
  void RemoveCapability(const std::string& name);
  void AddProxy(const std::string& type, const std::string& ip, const std::string& port);
  void MakeKnown(const std::string& siblingIp, const std::string& siblingPort);

  // Blocking sends: on failure `response` gets "result" "CONNECTION TIMEOUT"
  // and "reason" "Connection timed out", ip and port stay as they were. A
  // reply that is not JSON throws JSONObject::ParseError.
  void SendToProxy(const std::string& type, const JSONObject& message, int timeout, JSONObject& response,
                   std::string& ip, std::string& port);
  void SendToProxy(const std::string& type, const std::string& ip, const std::string& port,
                   const JSONObject& message, int timeout, JSONObject& response);
  void SendToProxy(const std::string& type, const std::string& capability, const JSONObject& message,
                   int timeout, JSONObject& response, std::string& ip, std::string& port);
  void SendToProxy(const std::string& type, const std::vector<std::string>& capabilities,
                   const JSONObject& message, int timeout, JSONObject& response, std::string& ip,
                   std::string& port);

  // Callback sends return at once; the callback (when set) gets the parsed
  // reply and the answering endpoint, or {"result": "CONNECTION TIMEOUT", ...}
  // and two empty texts. A reply that is not JSON is logged and handed on as
  // {"result": "FAIL", "reason": "Error parsing json reply"} with the endpoint.
  void SendToProxy(const std::string& type, const JSONObject& message, int timeout,
                   const ProxyReplyFunction& callback);
  void SendToProxy(const std::string& type, const std::string& ip, const std::string& port,
                   const JSONObject& message, int timeout, const ProxyReplyFunction& callback);
  void SendToProxy(const std::string& type, const std::string& capability, const JSONObject& message,
                   int timeout, const ProxyReplyFunction& callback);
  void SendToProxy(const std::string& type, const std::vector<std::string>& capabilities,
                   const JSONObject& message, int timeout, const ProxyReplyFunction& callback);

  class impl;

private:
  explicit CIRServer(std::shared_ptr<impl> node) : pimpl(std::move(node)) {}

  std::shared_ptr<impl> pimpl;
};

}  // namespace NIRServer
