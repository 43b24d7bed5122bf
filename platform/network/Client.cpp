// Client side: one link per known server, reconnected in the background; each
// request waits in the pending table of the connection it was written to, so
// that a dropped connection fails exactly the requests it carried.
#include "Capabilities.h"
#include "FramedConnection.h"
#include "Network.h"
#include "SendSteps.h"
#include "Spin.h"
#include "WorkerPool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>

namespace NNetwork {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {
constexpr auto FirstRetryDelay = std::chrono::milliseconds(100);
constexpr auto MaxRetryDelay = std::chrono::seconds(2);
// A connection attempt whose welcome has not come by then has failed, whether
// the connect hangs or a node answers pings and never welcomes.
constexpr auto WelcomeLimit = std::chrono::seconds(10);

// Leaves room in the frame for the request header and the capability name.
constexpr std::size_t MaxRequestSize = Wire::MaxBodySize - 0x10000 - 64;

const char* const StatusConnecting = "CONNECTING";
const char* const StatusConnected = "CONNECTED";
const char* const StatusDisconnected = "DISCONNECTED";
const char* const StatusRefused = "REFUSED";

int MillisecondsSince(Clock::time_point start) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::atomic<SendStepHook> s_stepHook{nullptr};

void Step(SendStep step) {
  if (SendStepHook hook = s_stepHook.load(std::memory_order_acquire)) hook(step);
}
}  // namespace

void SetSendStepHook(SendStepHook hook) { s_stepHook.store(hook, std::memory_order_release); }

class CClientConnection;

// How a send picks its server.
struct Target {
  enum Kind { Any, ToEndpoint, AnyCapability } kind = Any;
  Endpoint endpoint;
  std::vector<std::string> capabilities;
};

// One request waiting for its reply, or, parked, for a connection to send it on.
struct CPending {
  uint64_t id = 0;
  Endpoint server;
  Clock::time_point sent;
  UserReplyFunction callback;
  bool blocking = true;
  // Guarded by the client's mutex: parked with what it takes to send it later,
  // or written to the connection.
  bool parked = false;
  bool written = false;
  bool limited = false;  // refused by the pending limit
  // Guarded by the client's mutex: the time-out fired while no table held
  // the request, before its send handed it on (or after it ended).
  bool expired = false;
  Target target;
  std::string request;
  Clock::time_point deadline;
  std::weak_ptr<CClientConnection> connection;
  std::unique_ptr<asio::steady_timer> timer;  // callback sends with a deadline

  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::atomic<bool> ready{false};  // finished, readable without the mutex
  UserReply reply;
};
typedef std::shared_ptr<CPending> PendingPtr;

// One known server. Fields other than the timers and lastReceived are guarded
// by the client's mutex; the timers belong to the I/O thread.
struct CLink {
  CLink(asio::io_context& io, const Endpoint& at)
      : endpoint(at), retryTimer(io), keepAlive(io), welcomeTimer(io) {}
  Endpoint endpoint;
  std::string status = StatusConnecting;
  bool tcpUp = false;
  // The last connection attempt ended before the server's welcome: requests
  // do not wait for the next one.
  bool lastAttemptFailed = false;
  std::set<std::string> capabilities;
  std::shared_ptr<CClientConnection> connection;
  Clock::duration retryDelay = FirstRetryDelay;
  asio::steady_timer retryTimer;
  asio::steady_timer keepAlive;
  asio::steady_timer welcomeTimer;
  // Set by whichever thread reads the connection.
  std::atomic<Clock::rep> lastReceived{0};

  void MarkReceived() {
    lastReceived.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  }
  Clock::duration SinceReceived() const {
    Clock::duration last(lastReceived.load(std::memory_order_relaxed));
    return Clock::now() - Clock::time_point(last);
  }
};
typedef std::shared_ptr<CLink> LinkPtr;

class CClientConnection : public CFramedConnection {
public:
  CClientConnection(asio::io_context& io, std::weak_ptr<CClient::impl> client, LinkPtr link)
      : CFramedConnection(io, true), m_client(std::move(client)), m_link(std::move(link)) {}
  void ShutdownNow() { Shutdown(); }

  std::map<uint64_t, PendingPtr> m_pending;  // guarded by the client's mutex

protected:
  void OnFrame(uint8_t type, const char* body, std::size_t size) override;
  void OnClosed() override;
  // A sender reading while it waits takes the replies; the rest is the I/O thread's.
  bool OnCallerFrame(uint8_t type, const char* body, std::size_t size) override;

private:
  std::weak_ptr<CClient::impl> m_client;
  LinkPtr m_link;
};

class CClient::impl : public std::enable_shared_from_this<CClient::impl> {
public:
  impl(const std::string& clusterId, const std::string& greeting, std::size_t maxPending)
      : m_work(asio::make_work_guard(m_io)),
        m_clusterId(clusterId),
        m_greeting(greeting),
        m_maxPending(maxPending == 0 ? 1 : maxPending),
        m_workers(2) {}

  void Run() {
    m_ioThread = std::thread([this] {
      // The rest of a write that a sender left goes out from here through a
      // descriptor (writev, no MSG_NOSIGNAL): a peer that closed must give
      // EPIPE, not a SIGPIPE that ends the host process.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      m_io.run();
    });
  }

  void Shutdown() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_closing = true;
    }
    asio::post(m_io, [this] {
      std::vector<LinkPtr> links;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& entry : m_links) links.push_back(entry.second);
      }
      for (const LinkPtr& link : links) {
        link->retryTimer.cancel();
        link->keepAlive.cancel();
        link->welcomeTimer.cancel();
        std::shared_ptr<CClientConnection> connection;
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          connection = link->connection;
        }
        if (connection) connection->ShutdownNow();
      }
      std::map<uint64_t, PendingPtr> parked;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        parked.swap(m_parked);
        for (auto& entry : parked) entry.second->parked = false;
        m_pendingCount -= parked.size();
      }
      for (auto& entry : parked) Complete(entry.second, false, std::string());
      m_io.stop();
    });
    if (m_ioThread.joinable()) m_ioThread.join();
  }

  void DiscoverServers(const std::set<Endpoint>& servers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closing) return;
    for (const Endpoint& endpoint : servers) {
      if (m_links.count(endpoint)) continue;
      LinkPtr link = std::make_shared<CLink>(m_io, endpoint);
      m_links.emplace(endpoint, link);
      asio::post(m_io, [weakSelf = weak_from_this(), link] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->Connect(link);
        self->KeepAlive(link);
      });
    }
  }

  std::set<Endpoint> GetKnownServers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::set<Endpoint> known;
    for (const auto& entry : m_links) known.insert(entry.first);
    return known;
  }

  std::vector<ConnectionStatus> GetConnectionStatuses() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<ConnectionStatus> statuses;
    for (const auto& entry : m_links) statuses.push_back({entry.first, entry.second->status});
    return statuses;
  }

  std::set<Endpoint> GetConnectedServers(bool includeHandshaking) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::set<Endpoint> connected;
    for (const auto& entry : m_links) {
      const CLink& link = *entry.second;
      if (link.status == StatusConnected || (includeHandshaking && link.tcpUp))
        connected.insert(entry.first);
    }
    return connected;
  }

  UserReply SendBlocking(const Target& target, const std::string& request, int timeout) {
    PendingPtr pending = std::make_shared<CPending>();
    Clock::time_point start = Clock::now();
    Clock::time_point deadline =
        timeout < 0 ? Clock::time_point::max() : start + std::chrono::seconds(timeout);
    auto ready = [&] { return pending->ready.load(std::memory_order_acquire); };
    // A sender alone on its connection reads its reply itself, while no other
    // thread reads there: the reply then needs no hand-over from the I/O
    // thread. Among several, whoever reads hands each reply to its sender, as
    // a sender reading for others would keep them waiting whenever it is not
    // scheduled.
    if (auto connection = Dispatch(pending, target, request, timeout, true))
      connection->ReadWhileWaiting(ready, deadline, m_replyWait.SpinLimit());
    else
      SpinIfIdle(ready, m_replyWait.SpinLimit());
    std::unique_lock<std::mutex> lock(pending->mutex);
    if (timeout < 0) {
      pending->done.wait(lock, [&] { return pending->finished; });
    } else if (!pending->done.wait_until(lock, deadline, [&] { return pending->finished; })) {
      lock.unlock();
      if (Take(pending)) Complete(pending, false, std::string());
      lock.lock();
      pending->done.wait(lock, [&] { return pending->finished; });
    }
    if (pending->reply.success) m_replyWait.Record(Clock::now() - pending->sent);
    return pending->reply;
  }

  void SendWithCallback(const Target& target, const std::string& request, int timeout,
                        const UserReplyFunction& callback) {
    PendingPtr pending = std::make_shared<CPending>();
    pending->blocking = false;
    pending->callback = callback;
    if (timeout >= 0) {
      // Armed before the request is registered, so that every later use of
      // the timer on the I/O thread is ordered after this one. It may then
      // fire before Dispatch has handed the request on: it marks it expired,
      // and Dispatch fails it.
      pending->timer = std::make_unique<asio::steady_timer>(m_io, std::chrono::seconds(timeout));
      pending->timer->async_wait([weakSelf = weak_from_this(), pending](const boost::system::error_code& error) {
        if (error) return;
        if (auto self = weakSelf.lock())
          if (self->Expire(pending)) self->Complete(pending, false, std::string());
        Step(SendStep::TimeOutHandled);
      });
    }
    Dispatch(pending, target, request, timeout, false);
  }

  void HandleFrame(const LinkPtr& link, CClientConnection& connection, uint8_t type,
                   const char* body, std::size_t size);
  void HandleReply(CClientConnection& connection, Wire::FrameReader& reader);
  void HandleClosed(const LinkPtr& link, CClientConnection& connection);

private:
  // Registers the request with a suitable connected server and writes it;
  // parks it while no such server is connected but one that may fit is being
  // connected to; fails it at once otherwise, and when its time-out fired
  // already. Returns the connection when no other request waits on it and
  // the caller may read its reply there itself (taken before the request
  // goes out, so that the I/O thread is not woken for it).
  std::shared_ptr<CClientConnection> Dispatch(const PendingPtr& pending, const Target& target,
                                              const std::string& request, int timeout,
                                              bool blocking) {
    pending->id = m_nextId.fetch_add(1, std::memory_order_relaxed) + 1;
    if (target.kind == Target::ToEndpoint) pending->server = target.endpoint;
    if (request.size() > MaxRequestSize) {
      Complete(pending, false, std::string());
      return nullptr;
    }
    Step(SendStep::Dispatching);
    const Clock::time_point deadline =
        timeout < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::seconds(timeout);
    std::shared_ptr<CClientConnection> connection;
    std::string capability;
    bool alone = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      pending->limited = !m_closing && m_pendingCount >= m_maxPending;
      if (!m_closing && !pending->limited && !pending->expired) {
        if (LinkPtr link = Choose(target, capability)) {
          connection = Register(pending, *link);
          alone = blocking && connection->m_pending.size() == 1;
        } else if (AttemptUnderWay(target)) {
          pending->parked = true;
          pending->target = target;
          pending->request = request;
          pending->deadline = deadline;
          m_parked.emplace(pending->id, pending);
          ++m_pendingCount;
          return nullptr;
        }
      }
    }
    if (!connection) {
      Complete(pending, false, std::string());
      return nullptr;
    }
    bool reading = alone && connection->TakeReading();
    connection->Write(RequestFrame(pending->id, timeout, capability, request));
    return reading ? connection : nullptr;
  }

  // Called under m_mutex: the request waits on the link's connection.
  std::shared_ptr<CClientConnection> Register(const PendingPtr& pending, const CLink& link) {
    std::shared_ptr<CClientConnection> connection = link.connection;
    pending->server = link.endpoint;
    pending->connection = connection;
    pending->sent = Clock::now();
    pending->written = true;
    connection->m_pending.emplace(pending->id, pending);
    if (!pending->parked) ++m_pendingCount;
    pending->parked = false;
    return connection;
  }

  static std::string RequestFrame(uint64_t id, int timeout, const std::string& capability,
                                  const std::string& request) {
    return Wire::FrameBuilder(Wire::Request, request.size() + capability.size() + 16)
        .U64(id)
        .U32(static_cast<uint32_t>(timeout < 0 ? -1 : timeout))
        .Text16(capability)
        .Rest(request)
        .Finish();
  }

  // Called under m_mutex: whether a server that may fit the target is being
  // connected to (for the first time, or again after a connection that
  // worked), so that a request may wait for it.
  bool AttemptUnderWay(const Target& target) const {
    auto underWay = [](const CLink& link) {
      return link.status != StatusConnected && !link.lastAttemptFailed;
    };
    if (target.kind == Target::ToEndpoint) {
      auto found = m_links.find(target.endpoint);
      return found != m_links.end() && underWay(*found->second);
    }
    // A server's capabilities are known only once it welcomes us.
    for (const auto& entry : m_links)
      if (underWay(*entry.second)) return true;
    return false;
  }

  // Sends the parked requests that now have a server, and fails those that
  // can no longer get one. I/O thread, after a link changed.
  void ServeParked() {
    std::vector<std::pair<std::shared_ptr<CClientConnection>, std::string>> writes;
    std::vector<PendingPtr> failed;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto it = m_parked.begin(); it != m_parked.end();) {
        const PendingPtr& pending = it->second;
        std::string capability;
        if (LinkPtr link = Choose(pending->target, capability)) {
          // What is left of the time-out, in the whole seconds of the wire, rounded up.
          int timeout = -1;
          if (pending->deadline != Clock::time_point::max()) {
            auto left = std::chrono::ceil<std::chrono::seconds>(pending->deadline - Clock::now());
            timeout = static_cast<int>(std::max<Clock::rep>(left.count(), 1));
          }
          writes.emplace_back(Register(pending, *link),
                              RequestFrame(pending->id, timeout, capability, pending->request));
          pending->request.clear();
        } else if (AttemptUnderWay(pending->target)) {
          ++it;
          continue;
        } else {
          pending->parked = false;
          --m_pendingCount;
          failed.push_back(pending);
        }
        it = m_parked.erase(it);
      }
    }
    for (auto& write : writes) write.first->Write(std::move(write.second));
    for (const PendingPtr& pending : failed) Complete(pending, false, std::string());
  }

  // Called under m_mutex. Round robin over the connected servers that fit.
  LinkPtr Choose(const Target& target, std::string& capability) {
    if (target.kind == Target::ToEndpoint) {
      auto found = m_links.find(target.endpoint);
      if (found == m_links.end() || found->second->status != StatusConnected) return nullptr;
      return found->second;
    }
    std::vector<std::pair<LinkPtr, const std::string*>> fitting;
    for (const auto& entry : m_links) {
      const LinkPtr& link = entry.second;
      if (link->status != StatusConnected) continue;
      if (target.kind == Target::Any) {
        fitting.emplace_back(link, nullptr);
        continue;
      }
      for (const std::string& name : target.capabilities) {
        if (link->capabilities.count(name)) {
          fitting.emplace_back(link, &name);
          break;
        }
      }
    }
    if (fitting.empty()) return nullptr;
    const auto& chosen = fitting[m_nextServer++ % fitting.size()];
    if (chosen.second) capability = *chosen.second;
    return chosen.first;
  }

  // Removes the request from its connection's table; true when this call
  // took it, so that exactly one party finishes it.
  bool Take(const PendingPtr& pending) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return TakeLocked(pending);
  }

  // Take for a callback send's time-out. A request that no table holds is
  // either finished already or not yet handed on by its send, which then
  // fails it unsent: the time-out ends it either way.
  bool Expire(const PendingPtr& pending) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (TakeLocked(pending)) return true;
    pending->expired = true;
    return false;
  }

  // Called under m_mutex.
  bool TakeLocked(const PendingPtr& pending) {
    if (pending->parked) {
      pending->parked = false;
      m_parked.erase(pending->id);
      --m_pendingCount;
      return true;
    }
    auto connection = pending->connection.lock();
    if (!connection || connection->m_pending.erase(pending->id) == 0) return false;
    --m_pendingCount;
    return true;
  }

  // Finishes a request that is in no table (any more), on whichever thread
  // took it.
  void Complete(const PendingPtr& pending, bool success, const std::string& response) {
    UserReply reply;
    reply.success = success;
    // Set under m_mutex before the request went out; whoever completes it
    // took it out of its table under the same mutex since.
    reply.sent = pending->written;
    reply.limited = pending->limited;
    if (success) reply.response = response;
    reply.server = pending->server;
    reply.RTT = success ? MillisecondsSince(pending->sent) : 0;
    if (pending->blocking) {
      {
        std::lock_guard<std::mutex> lock(pending->mutex);
        pending->reply = std::move(reply);
        pending->finished = true;
        pending->ready.store(true, std::memory_order_release);
      }
      pending->done.notify_one();  // only its sender waits on it
      return;
    }
    if (pending->timer) {
      if (m_ioThread.get_id() == std::this_thread::get_id())
        pending->timer->cancel();
      else  // the timer is the I/O thread's
        asio::post(m_io, [pending] { pending->timer->cancel(); });
    }
    if (pending->callback)
      m_workers.Post([callback = pending->callback, reply] { callback(reply); });
  }

  void Connect(const LinkPtr& link);
  void BoundAttempt(const LinkPtr& link, const std::shared_ptr<CClientConnection>& connection);
  void ScheduleReconnect(const LinkPtr& link);
  void KeepAlive(const LinkPtr& link);

  asio::io_context m_io;
  asio::executor_work_guard<asio::io_context::executor_type> m_work;
  std::thread m_ioThread;
  const std::string m_clusterId;
  const std::string m_greeting;
  const std::size_t m_maxPending;
  std::atomic<uint64_t> m_nextId{0};
  // How long blocking senders waited for their replies lately, which bounds
  // how long the next one busy-waits before sleeping.
  CWaitEstimate m_replyWait;

  mutable std::mutex m_mutex;  // guards the links, their state and the pending tables
  std::map<Endpoint, LinkPtr> m_links;
  // Requests waiting for a connection, by id; counted in m_pendingCount.
  std::map<uint64_t, PendingPtr> m_parked;
  std::size_t m_pendingCount = 0;
  std::size_t m_nextServer = 0;
  bool m_closing = false;

  CWorkerPool m_workers;  // declared last: joined first, while the rest still lives
};

void CClientConnection::OnFrame(uint8_t type, const char* body, std::size_t size) {
  if (auto client = m_client.lock()) client->HandleFrame(m_link, *this, type, body, size);
}

bool CClientConnection::OnCallerFrame(uint8_t type, const char* body, std::size_t size) {
  if (type != Wire::Reply) return false;
  auto client = m_client.lock();
  if (!client) return false;
  m_link->MarkReceived();
  Wire::FrameReader reader(body, size);
  client->HandleReply(*this, reader);
  return true;
}

void CClientConnection::OnClosed() {
  if (auto client = m_client.lock()) client->HandleClosed(m_link, *this);
}

void CClient::impl::Connect(const LinkPtr& link) {
  auto connection = std::make_shared<CClientConnection>(m_io, shared_from_this(), link);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closing) return;
    link->connection = connection;
    if (link->status != StatusRefused) link->status = StatusConnecting;
    link->tcpUp = false;
  }
  BoundAttempt(link, connection);
  tcp::resolver::results_type addresses;
  try {
    tcp::resolver resolver(m_io);
    addresses = resolver.resolve(link->endpoint.ip, link->endpoint.port);
  } catch (const std::exception&) {
    return connection->ShutdownNow();
  }
  asio::async_connect(
      connection->Socket(), addresses,
      [weakSelf = weak_from_this(), link, connection](const boost::system::error_code& error,
                                                      const tcp::endpoint&) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (error) return connection->ShutdownNow();
        boost::system::error_code ignored;
        connection->Socket().set_option(tcp::no_delay(true), ignored);
        {
          std::lock_guard<std::mutex> lock(self->m_mutex);
          link->tcpUp = true;
        }
        link->MarkReceived();
        connection->StartReading();
        connection->Write(Wire::FrameBuilder(Wire::Hello, self->m_greeting.size() + 64)
                              .U8(Wire::ProtocolVersion)
                              .Text16(self->m_clusterId)
                              .Rest(self->m_greeting)
                              .Finish());
      });
}

// Ends the attempt when its welcome is late: the connection closes as one
// that was never accepted, so that the requests held for it fail and the
// link reconnects on its usual schedule.
void CClient::impl::BoundAttempt(const LinkPtr& link,
                                 const std::shared_ptr<CClientConnection>& connection) {
  link->welcomeTimer.expires_after(WelcomeLimit);
  link->welcomeTimer.async_wait([weakSelf = weak_from_this(), link,
                                 weakConnection = std::weak_ptr<CClientConnection>(connection)](
                                    const boost::system::error_code& error) {
    auto self = weakSelf.lock();
    auto connection = weakConnection.lock();
    if (error || !self || !connection) return;
    bool late;
    {
      std::lock_guard<std::mutex> lock(self->m_mutex);
      late = link->connection == connection && link->status != StatusConnected;
    }
    if (late) connection->ShutdownNow();
  });
}

void CClient::impl::HandleFrame(const LinkPtr& link, CClientConnection& connection, uint8_t type,
                                const char* body, std::size_t size) {
  link->MarkReceived();
  Wire::FrameReader reader(body, size);
  switch (type) {
    case Wire::Reply:
      return HandleReply(connection, reader);
    case Wire::Welcome:
    case Wire::Capabilities: {
      std::set<std::string> capabilities = Wire::ReadCapabilities(reader);
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (type == Wire::Welcome) {
          link->status = StatusConnected;
          link->lastAttemptFailed = false;
          link->retryDelay = FirstRetryDelay;
        }
        link->capabilities = std::move(capabilities);
      }
      return ServeParked();
    }
    case Wire::Refuse: {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        link->status = StatusRefused;
      }
      return connection.ShutdownNow();
    }
    case Wire::Ping:
      connection.Write(Wire::FrameBuilder(Wire::Pong).Finish());
      return;
    case Wire::Pong:
      return;
    default:
      throw Wire::ProtocolError("NNetwork: unexpected frame from server");
  }
}

void CClient::impl::HandleReply(CClientConnection& connection, Wire::FrameReader& reader) {
  uint64_t id = reader.U64();
  PendingPtr pending;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = connection.m_pending.find(id);
    if (found == connection.m_pending.end()) return;  // it timed out meanwhile
    pending = std::move(found->second);
    connection.m_pending.erase(found);
    --m_pendingCount;
  }
  Complete(pending, true, reader.Rest());
}

void CClient::impl::HandleClosed(const LinkPtr& link, CClientConnection& connection) {
  std::map<uint64_t, PendingPtr> orphans;
  bool reconnect;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    orphans.swap(connection.m_pending);
    m_pendingCount -= orphans.size();
    if (link->connection.get() == &connection) {
      // A connection that was welcomed worked: requests wait for the reconnection.
      link->lastAttemptFailed = link->status != StatusConnected;
      link->connection.reset();
      link->tcpUp = false;
      link->capabilities.clear();
      if (link->status != StatusRefused) link->status = StatusDisconnected;
    }
    reconnect = !m_closing;
  }
  for (auto& entry : orphans) Complete(entry.second, false, std::string());
  ServeParked();
  if (reconnect) ScheduleReconnect(link);
}

void CClient::impl::ScheduleReconnect(const LinkPtr& link) {
  Clock::duration delay;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A refusal is a configuration matter: ask again, but seldom.
    delay = link->status == StatusRefused ? Clock::duration(MaxRetryDelay) : link->retryDelay;
    link->retryDelay = std::min<Clock::duration>(link->retryDelay * 2, MaxRetryDelay);
  }
  link->retryTimer.expires_after(delay);
  link->retryTimer.async_wait(
      [weakSelf = weak_from_this(), link](const boost::system::error_code& error) {
        auto self = weakSelf.lock();
        if (self && !error) self->Connect(link);
      });
}

void CClient::impl::KeepAlive(const LinkPtr& link) {
  link->keepAlive.expires_after(Wire::PingInterval);
  link->keepAlive.async_wait([weakSelf = weak_from_this(),
                              link](const boost::system::error_code& error) {
    auto self = weakSelf.lock();
    if (!self || error) return;
    std::shared_ptr<CClientConnection> connection;
    bool up;
    {
      std::lock_guard<std::mutex> lock(self->m_mutex);
      connection = link->connection;
      up = link->tcpUp;
    }
    if (connection && up) {
      if (link->SinceReceived() > Wire::SilentIntervals * Wire::PingInterval)
        connection->ShutdownNow();  // the peer is gone without a word
      else
        connection->Write(Wire::FrameBuilder(Wire::Ping).Finish());
    }
    self->KeepAlive(link);
  });
}

CClient::CClient(const std::string& clusterId, const std::string& greeting, std::size_t maxPending,
                 boost::shared_ptr<threadpool::pool>)
    : pimpl(std::make_shared<impl>(clusterId, greeting, maxPending)) {
  pimpl->Run();
}

CClient::~CClient() { pimpl->Shutdown(); }

void CClient::DiscoverServers(const std::set<Endpoint>& servers) { pimpl->DiscoverServers(servers); }
std::set<Endpoint> CClient::GetKnownServers() const { return pimpl->GetKnownServers(); }
std::vector<ConnectionStatus> CClient::GetConnectionStatuses() const {
  return pimpl->GetConnectionStatuses();
}
std::set<Endpoint> CClient::GetConnectedServers(bool includeHandshaking) const {
  return pimpl->GetConnectedServers(includeHandshaking);
}

namespace {
Target ToAny() { return Target(); }
Target ToEndpoint(const Endpoint& server) {
  Target target;
  target.kind = Target::ToEndpoint;
  target.endpoint = server;
  return target;
}
Target ToCapabilities(std::vector<std::string> names) {
  Target target;
  target.kind = Target::AnyCapability;
  target.capabilities = std::move(names);
  return target;
}
}  // namespace

UserReply CClient::Send(const std::string& request, int timeout) {
  return pimpl->SendBlocking(ToAny(), request, timeout);
}
UserReply CClient::Send(const Endpoint& server, const std::string& request, int timeout) {
  return pimpl->SendBlocking(ToEndpoint(server), request, timeout);
}
UserReply CClient::Send(const std::string& capability, const std::string& request, int timeout) {
  return pimpl->SendBlocking(ToCapabilities({capability}), request, timeout);
}
UserReply CClient::Send(const std::vector<std::string>& capabilities, const std::string& request,
                        int timeout) {
  return pimpl->SendBlocking(ToCapabilities(capabilities), request, timeout);
}

void CClient::Send(const std::string& request, int timeout, const UserReplyFunction& callback) {
  pimpl->SendWithCallback(ToAny(), request, timeout, callback);
}
void CClient::Send(const Endpoint& server, const std::string& request, int timeout,
                   const UserReplyFunction& callback) {
  pimpl->SendWithCallback(ToEndpoint(server), request, timeout, callback);
}
void CClient::Send(const std::string& capability, const std::string& request, int timeout,
                   const UserReplyFunction& callback) {
  pimpl->SendWithCallback(ToCapabilities({capability}), request, timeout, callback);
}
void CClient::Send(const std::vector<std::string>& capabilities, const std::string& request,
                   int timeout, const UserReplyFunction& callback) {
  pimpl->SendWithCallback(ToCapabilities(capabilities), request, timeout, callback);
}

}  // namespace NNetwork
