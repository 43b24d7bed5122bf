/*
 * Runs a cluster node on two kinds of network object: one server that receives requests and
 * greetings, and a map of clients, one per proxy type, that carry outgoing messages. A readable
 * greeting adds its endpoint to the client of its type, and AddProxy does the same by hand. A
 * request is parsed and passed to the owner, whose answer goes back through the reply function
 * captured with it. The public class forwards to a shared impl. The client map and the owner
 * pointer have a mutex each, because network threads and callers use both.
 */
#include "IRServer.h"

#include "IRProtocol.h"

#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

namespace NIRServer {

namespace {

JSONObject ConnectionTimeout() { return IRProtocol::MakeResult(IRProtocol::kConnectionTimeout); }

}  // namespace

void JSONReply(const JSONObject& reply, const NNetwork::ReplyFunction& send) { send(reply.Stringify()); }

class CIRServer::impl : public std::enable_shared_from_this<CIRServer::impl> {
public:
  impl(const std::string& clusterId, const std::string& ip, int port, const std::string& nodeType,
       const NLibQuillet2Cpp::CLogger& logger)
      : m_clusterID(clusterId),
        m_IP(ip),
        m_port(port),
        m_messageToProxies(IRProtocol::BuildGreeting(ip, static_cast<unsigned>(port), nodeType)),
        m_logger(logger) {}

  // Members are destroyed in reverse order of declaration, so m_logger and m_proxies would go
  // before m_server; the service is therefore stopped first. m_server is null if CreateServer
  // threw.
  ~impl() {
    if (m_server) m_server->StopService();
  }

  // Two-step: the handlers need a weak pointer to this node.
  void CreateServer() {
    // shared_from_this needs a shared_ptr that already owns the object, and none exists while the
    // constructor runs. Strong pointers in the handlers would close a cycle, impl owning the
    // server and the server's handlers owning impl, and the destructor would not run.
    const std::weak_ptr<impl> weak = shared_from_this();
    m_server = std::make_unique<NNetwork::CServer>(
        m_clusterID, static_cast<uint16_t>(m_port),
        [weak](const std::string& request, const std::string&, const NNetwork::ReplyFunction& reply,
               const NNetwork::RemainingTimeFunction&) {
          // The locked pointer keeps the node alive for the whole call. Once the node is gone the
          // handler does nothing.
          if (std::shared_ptr<impl> node = weak.lock()) node->CommandReceived(request, reply);
        },
        [weak](const std::string& greeting) {
          if (std::shared_ptr<impl> node = weak.lock()) node->MessageFromProxy(greeting);
        },
        boost::shared_ptr<threadpool::pool>());
  }

  // Finds or makes the client for a type. A type that has no proxy yet gets a client without
  // endpoints, and a send through it ends as a failed reply. The shared_ptr is returned by value,
  // so callers send after the mutex is released and a blocking send does not hold up greetings or
  // other sends.
  std::shared_ptr<NNetwork::CClient> Proxies(const std::string& type) {
    std::lock_guard<std::mutex> lock(m_proxyMutex);
    // operator[] inserts a null pointer for a new type, and the reference lets the assignment
    // below fill that slot in the map.
    std::shared_ptr<NNetwork::CClient>& client = m_proxies[type];
    if (!client)
      client = std::make_shared<NNetwork::CClient>(m_clusterID, m_messageToProxies, 500,
                                                   boost::shared_ptr<threadpool::pool>());
    return client;
  }

  void AddProxy(const std::string& type, const std::string& ip, const std::string& port) {
    const std::set<NNetwork::Endpoint> endpoints{NNetwork::Endpoint(ip, port)};
    std::lock_guard<std::mutex> lock(m_proxyMutex);
    std::shared_ptr<NNetwork::CClient>& client = m_proxies[type];
    if (!client)
      client = std::make_shared<NNetwork::CClient>(m_clusterID, m_messageToProxies, 500,
                                                   boost::shared_ptr<threadpool::pool>());
    // Endpoints add up over calls: two SMS proxies share one client, and a proxy that greets twice
    // is still listed once.
    client->DiscoverServers(endpoints);
  }

  std::vector<ProxyStatus> GetProxies() const {
    std::vector<ProxyStatus> proxies;
    std::lock_guard<std::mutex> lock(m_proxyMutex);
    // Flattens the map to one entry per endpoint, taking the type from the key. A type whose
    // client reports no connections adds nothing.
    for (const auto& entry : m_proxies)
      for (const NNetwork::ConnectionStatus& status : entry.second->GetConnectionStatuses())
        proxies.push_back(ProxyStatus{status.address.ip, status.address.port, entry.first, status.status});
    return proxies;
  }

  void MessageFromProxy(const std::string& greeting) {
    IRProtocol::Greeting proxy;
    try {
      proxy = IRProtocol::ReadGreeting(greeting);
    } catch (const std::exception&) {
      // A greeting that ReadGreeting rejects changes nothing: no endpoint is added and the owner
      // is not told.
      return;
    }
    AddProxy(proxy.nodeType, proxy.ip, proxy.port);
    m_logger.Info("[%s] proxy connected at %s:%s.", proxy.nodeType.c_str(), proxy.ip.c_str(), proxy.port.c_str());
    // Comes last, so the endpoint is registered and the log line written by the time the owner
    // hears of the proxy.
    if (std::shared_ptr<IIRCallbacks> owner = Owner()) owner->ProxyConnected(greeting);
  }

  // The request goes on holding its connection's reading while it is parsed
  // and handed to the owner, which may hold it further until it is taken;
  // without that, the worker let it go when it started, and the connection
  // could read on meanwhile.
  void CommandReceived(const std::string& text, const NNetwork::ReplyFunction& reply) {
    // Named so that it lives until the function returns; an unnamed result would be destroyed at
    // the end of this statement.
    const NNetwork::TakenFunction passing = NNetwork::HoldUntilTaken();
    std::shared_ptr<IIRCallbacks> owner = Owner();
    // Without an owner no reply is sent, and the sender waits until its own timeout.
    if (!owner) return;
    JSONObject request;
    try {
      request.Parse(text);
    } catch (const std::exception& e) {
      m_logger.Error("CIRServer::impl::CommandReceived: Error parsing json request '%s': %s", text.c_str(), e.what());
      JSONReply(IRProtocol::MakeResult(IRProtocol::kInvalidRequest), reply);
      return;
    }
    try {
      // The owner gets a strong handle, so keeping a copy keeps the node alive. The lambda copies
      // the reply function, which lets the owner answer after this call has returned.
      owner->DoStuff(CIRServer(shared_from_this()), request,
                     [reply](const JSONObject& answer) { JSONReply(answer, reply); });
    } catch (const std::exception& e) {
      m_logger.Error("CIRServer::impl::CommandReceived: Error running request '%s': %s", text.c_str(), e.what());
      JSONReply(IRProtocol::MakeResult(IRProtocol::kFail), reply);
    }
  }

  // The blocking forms' common end.
  static void TakeReply(const NNetwork::UserReply& reply, JSONObject& response, std::string* ip, std::string* port) {
    if (!reply.success) {
      // Sets two keys only; whatever else the caller had in the response stays.
      response["result"] = IRProtocol::kConnectionTimeout;
      response["reason"] = "Connection timed out";
      return;
    }
    // Replaces the whole response. If parsing throws, the assignments below are not reached, so ip
    // and port keep their values.
    response = JSONObject::StaticParse(reply.response);
    if (ip) *ip = reply.server.ip;
    if (port) *port = reply.server.port;
  }

  // The callback forms' common end (AsyncSendReply), on a network thread.
  NNetwork::UserReplyFunction AsyncSendReply(const ProxyReplyFunction& callback) {
    // An empty function is passed on, so a reply nobody wants is not parsed.
    if (!callback) return NNetwork::UserReplyFunction();
    // The node is needed only for logging; the callback still runs if the node has gone by then.
    const std::weak_ptr<impl> weak = shared_from_this();
    return [callback, weak](const NNetwork::UserReply& reply) {
      if (!reply.success) {
        callback(ConnectionTimeout(), std::string(), std::string());
        return;
      }
      JSONObject parsed;
      try {
        parsed.Parse(reply.response);
      } catch (const std::exception& e) {
        if (std::shared_ptr<impl> node = weak.lock())
          node->m_logger.Error("CIRServer::impl::AsyncSendReply: Error parsing json reply '%s': %s",
                               reply.response.c_str(), e.what());
        JSONObject failure = IRProtocol::MakeResult(IRProtocol::kFail);
        // Overwrites the reason that MakeResult gives for FAIL, which speaks of running a request.
        failure["reason"] = "Error parsing json reply";
        callback(failure, reply.server.ip, reply.server.port);
        return;
      }
      // Stands outside the try, so an exception from the callback is not taken for a parse error.
      callback(parsed, reply.server.ip, reply.server.port);
    };
  }

  // The owner may be set while requests arrive.
  std::shared_ptr<IIRCallbacks> Owner() const {
    // Locking one weak_ptr while another thread assigns it would be a data race. The mutex is
    // released before the owner is called, so a callback may itself call SetServerReference.
    std::lock_guard<std::mutex> lock(m_ownerMutex);
    return m_cb.lock();
  }
  void SetOwner(const std::weak_ptr<IIRCallbacks>& owner) {
    std::lock_guard<std::mutex> lock(m_ownerMutex);
    m_cb = owner;
  }

  // Guards m_proxies, the map and the making of its clients, but not the sends through them.
  mutable std::mutex m_proxyMutex;
  const std::string m_clusterID;
  const std::string m_IP;
  const int m_port;
  const std::string m_messageToProxies;
  mutable std::mutex m_ownerMutex;  // guards m_cb
  // Weak, because an owner that holds a handle to the node would otherwise form a cycle with it.
  std::weak_ptr<IIRCallbacks> m_cb;
  std::unique_ptr<NNetwork::CServer> m_server;
  // Keyed by proxy type. Entries are not removed, so a type stays for the node's lifetime.
  std::map<std::string, std::shared_ptr<NNetwork::CClient>> m_proxies;
  NLibQuillet2Cpp::CLogger m_logger;
};

CIRServer::CIRServer(const std::string& clusterId, const std::string& ip, int port, const std::string& nodeType,
                     const NLibQuillet2Cpp::CLogger& logger) {
  // Checked before the cast to uint16_t in CreateServer, which would turn 65536 into 0 and -1 into
  // 65535.
  if (port < 1 || port > 65535) throw std::invalid_argument("CIRServer: port out of range");
  pimpl = std::make_shared<impl>(clusterId, ip, port, nodeType, logger);
  pimpl->CreateServer();
}

void CIRServer::SetServerReference(const std::weak_ptr<IIRCallbacks>& owner) { pimpl->SetOwner(owner); }
void CIRServer::StartServer() { pimpl->m_server->Start(); }
void CIRServer::StopServer() { pimpl->m_server->StopService(); }
std::string CIRServer::GetClusterID() const { return pimpl->m_clusterID; }

ProxyStatus CIRServer::GetSelf() const { return ProxyStatus{pimpl->m_IP, std::to_string(pimpl->m_port), "", ""}; }

std::vector<ProxyStatus> CIRServer::GetSiblings() const {
  std::vector<ProxyStatus> siblings;
  for (const NNetwork::Endpoint& sibling : pimpl->m_server->GetKnownSiblings())
    siblings.push_back(ProxyStatus{sibling.ip, sibling.port, "", ""});
  return siblings;
}

std::vector<ProxyStatus> CIRServer::GetProxies() const { return pimpl->GetProxies(); }
void CIRServer::AddCapability(const std::string& name) { pimpl->m_server->SetCapability(name, -1); }
void CIRServer::RemoveCapability(const std::string& name) { pimpl->m_server->SetCapability(name, 0); }
void CIRServer::AddProxy(const std::string& type, const std::string& ip, const std::string& port) {
  pimpl->AddProxy(type, ip, port);
}
// Works in the other direction from AddProxy: after the call it is the sibling that lists this
// node.
void CIRServer::MakeKnown(const std::string& siblingIp, const std::string& siblingPort) {
  pimpl->m_server->MakeKnown(NNetwork::Endpoint(siblingIp, siblingPort), pimpl->m_IP);
}

void CIRServer::SendToProxy(const std::string& type, const JSONObject& message, int timeout, JSONObject& response,
                            std::string& ip, std::string& port) {
  impl::TakeReply(pimpl->Proxies(type)->Send(message.Stringify(), timeout), response, &ip, &port);
}

void CIRServer::SendToProxy(const std::string& type, const std::string& ip, const std::string& port,
                            const JSONObject& message, int timeout, JSONObject& response) {
  // The caller named the endpoint, so there is no answering address to hand back.
  impl::TakeReply(pimpl->Proxies(type)->Send(NNetwork::Endpoint(ip, port), message.Stringify(), timeout), response,
                  nullptr, nullptr);
}

void CIRServer::SendToProxy(const std::string& type, const std::string& capability, const JSONObject& message,
                            int timeout, JSONObject& response, std::string& ip, std::string& port) {
  impl::TakeReply(pimpl->Proxies(type)->Send(capability, message.Stringify(), timeout), response, &ip, &port);
}

// A proxy need not offer every listed name: for "none" and "MAIL.out", one that has set only
// "MAIL.out" can answer.
void CIRServer::SendToProxy(const std::string& type, const std::vector<std::string>& capabilities,
                            const JSONObject& message, int timeout, JSONObject& response, std::string& ip,
                            std::string& port) {
  impl::TakeReply(pimpl->Proxies(type)->Send(capabilities, message.Stringify(), timeout), response, &ip, &port);
}

void CIRServer::SendToProxy(const std::string& type, const JSONObject& message, int timeout,
                            const ProxyReplyFunction& callback) {
  pimpl->Proxies(type)->Send(message.Stringify(), timeout, pimpl->AsyncSendReply(callback));
}

void CIRServer::SendToProxy(const std::string& type, const std::string& ip, const std::string& port,
                            const JSONObject& message, int timeout, const ProxyReplyFunction& callback) {
  pimpl->Proxies(type)->Send(NNetwork::Endpoint(ip, port), message.Stringify(), timeout,
                             pimpl->AsyncSendReply(callback));
}

void CIRServer::SendToProxy(const std::string& type, const std::string& capability, const JSONObject& message,
                            int timeout, const ProxyReplyFunction& callback) {
  pimpl->Proxies(type)->Send(capability, message.Stringify(), timeout, pimpl->AsyncSendReply(callback));
}

void CIRServer::SendToProxy(const std::string& type, const std::vector<std::string>& capabilities,
                            const JSONObject& message, int timeout, const ProxyReplyFunction& callback) {
  pimpl->Proxies(type)->Send(capabilities, message.Stringify(), timeout, pimpl->AsyncSendReply(callback));
}

}  // namespace NIRServer
