// Request and reply texts between the nodes of one cluster: CClient keeps
// connections to the known servers of a cluster id and sends to one of them;
// CServer listens on a port, takes greetings and requests, answers them and
// offers capabilities. The wire format is described in PROTOCOL.md.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Handlers run on the library's own worker threads (or, when registered as
// non-blocking, on its I/O thread); callers pass an empty pointer, so the type
// is only declared.
namespace threadpool {
class pool;
}

namespace NNetwork {

struct Endpoint {
  Endpoint() = default;
  Endpoint(const std::string& ip, const std::string& port);
  // "ip:port", split at the first colon; without a colon both get the whole text.
  explicit Endpoint(const std::string& address);

  std::string ip;
  std::string port;

  bool operator<(const Endpoint& other) const;
  bool operator==(const Endpoint& other) const;
  bool operator!=(const Endpoint& other) const { return !(*this == other); }
};

struct UserReply {
  bool success = false;
  // Whether the request went to a server: a failure without it found no
  // suitable server connected in time, one with it got no answer.
  bool sent = false;
  // Refused at once, unsent, because maxPending requests were already waiting.
  bool limited = false;
  std::string response;
  Endpoint server;
  int RTT = 0;  // milliseconds from request to reply
};

struct ConnectionStatus {
  Endpoint address;
  std::string status;  // "CONNECTING", "CONNECTED", "DISCONNECTED" or "REFUSED"
};

// Time-outs are whole seconds; NoTimeout waits for as long as the connection lives.
constexpr int NoTimeout = -1;

typedef std::function<void(const UserReply&)> UserReplyFunction;
// Answers one request; only the first call of a given function is sent.
typedef std::function<void(const std::string& reply)> ReplyFunction;
// Whole seconds left before the requester gives up waiting; -1 when it never does.
typedef std::function<int()> RemainingTimeFunction;
typedef std::function<void(const std::string& request, const std::string& capability,
                           const ReplyFunction& reply, const RemainingTimeFunction& remaining)>
    RequestHandler;
typedef std::function<void(const std::string& greeting)> GreetingHandler;

// Blocking request handlers run on worker threads and may take their time. A
// NonBlocking one runs on the server's I/O thread as soon as its request is
// read, saving two hand-overs between threads per request; it must return
// quickly and never wait, since no other connection is read meanwhile. It may
// still answer later, from any thread, through its reply function.
enum class HandlerKind { Blocking, NonBlocking };

// A request counts against its connection's reading (PROTOCOL.md, Limits)
// until the code that answers it has taken it: by default until a worker
// starts on it (Blocking) or its handler returns (NonBlocking). A handler
// that only passes the request on, to a queue that another thread takes it
// from, calls HoldUntilTaken before it returns: the request then counts
// until the function given is called or its last copy goes. Called anywhere
// but in a request handler, it gives an empty function.
typedef std::function<void()> TakenFunction;
TakenFunction HoldUntilTaken();

class CClient {
public:
  // maxPending bounds the requests waiting for a reply at one time; a send
  // beyond it fails at once.
  CClient(const std::string& clusterId, const std::string& greeting, std::size_t maxPending,
          boost::shared_ptr<threadpool::pool> pool);
  ~CClient();
  CClient(const CClient&) = delete;
  CClient& operator=(const CClient&) = delete;

  // Adds servers and connects to them in the background; known ones stay.
  void DiscoverServers(const std::set<Endpoint>& servers);
  std::set<Endpoint> GetKnownServers() const;
  std::vector<ConnectionStatus> GetConnectionStatuses() const;
  // Servers whose greeting was accepted; with includeHandshaking also those
  // whose connection is open but not yet accepted.
  std::set<Endpoint> GetConnectedServers(bool includeHandshaking) const;

  // Blocking sends. A request that finds no suitable server connected waits,
  // within its time-out, while a server that may suit is being connected to
  // (its first connection, or a reconnection after one that was welcomed);
  // it fails at once when every such server's last attempt failed (unreachable,
  // refused, or not welcomed within 10 seconds). success is false then, on
  // time-out, or when the connection drops before the reply.
  UserReply Send(const std::string& request, int timeout);
  UserReply Send(const Endpoint& server, const std::string& request, int timeout);
  UserReply Send(const std::string& capability, const std::string& request, int timeout);
  UserReply Send(const std::vector<std::string>& capabilities, const std::string& request,
                 int timeout);

  // Callback sends return at once; the callback gets the reply on a library
  // worker thread, or nothing when it is empty.
  void Send(const std::string& request, int timeout, const UserReplyFunction& callback);
  void Send(const Endpoint& server, const std::string& request, int timeout,
            const UserReplyFunction& callback);
  void Send(const std::string& capability, const std::string& request, int timeout,
            const UserReplyFunction& callback);
  void Send(const std::vector<std::string>& capabilities, const std::string& request, int timeout,
            const UserReplyFunction& callback);

  class impl;

private:
  std::shared_ptr<impl> pimpl;
};

class CServer {
public:
  // Throws std::exception when the port cannot be opened (at Start).
  CServer(const std::string& clusterId, uint16_t port, const RequestHandler& onRequest,
          const GreetingHandler& onGreeting, boost::shared_ptr<threadpool::pool> pool);
  // The same, with onRequest run as kind says; the greeting handler always
  // runs on a worker thread.
  CServer(const std::string& clusterId, uint16_t port, const RequestHandler& onRequest,
          HandlerKind kind, const GreetingHandler& onGreeting,
          boost::shared_ptr<threadpool::pool> pool);
  ~CServer();
  CServer(const CServer&) = delete;
  CServer& operator=(const CServer&) = delete;

  void Start();
  // Closes the port and every connection; requests still being handled are
  // not answered. The server cannot be started again.
  void StopService();

  // count -1 offers the capability without limit, a positive count offers that
  // many reservations, 0 withdraws it.
  void SetCapability(const std::string& name, int count);
  void RenameCapability(const std::string& oldName, const std::string& newName);
  // A ticket above 0 takes one reservation; 0 means none is available.
  int ReserveCapability(const std::string& name);
  void ReturnCapability(const std::string& name, int ticket);

  std::set<Endpoint> GetKnownSiblings() const;
  // Tells the server at sibling that this one listens at ownIp and this port;
  // both then list the other among their siblings.
  void MakeKnown(const Endpoint& sibling, const std::string& ownIp);

  class impl;

private:
  std::shared_ptr<impl> pimpl;
};

}  // namespace NNetwork
