// Server side: one I/O thread accepts and reads; requests and greetings go to
// worker threads (requests to a non-blocking handler run on the I/O thread),
// and a reply function may answer from any thread, once.
#include "Capabilities.h"
#include "FramedConnection.h"
#include "Network.h"
#include "WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <map>
#include <thread>

namespace NNetwork {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::chrono::seconds SiblingAnswerTime(5);
// Far above any real cluster and address (a host name has at most 253
// bytes), so that announcements cannot take the process's memory.
constexpr std::size_t MaxSiblings = 1024;
constexpr std::size_t MaxSiblingIpSize = 255;

// A name with the reservations taken on it. With a limit of 2 it is offered at 0 or 1 tickets and
// withdrawn at 2, until one comes back.
struct CCapability {
  int limit = -1;  // -1: no limit
  std::set<int> tickets;
  bool Offered() const { return limit < 0 || static_cast<int>(tickets.size()) < limit; }
};

// The work of the request whose handler runs on this thread, for HoldUntilTaken.
thread_local std::shared_ptr<CHeldWork>* t_handled = nullptr;

// Points t_handled at the caller's own pointer, not at a copy, so that HoldUntilTaken can replace
// the work in place. The pointer given must outlive the scope; the outer value is put back on
// leaving, also when the handler throws.
class CHandlerScope {
public:
  explicit CHandlerScope(std::shared_ptr<CHeldWork>& held) : m_outer(t_handled) { t_handled = &held; }
  ~CHandlerScope() { t_handled = m_outer; }
  CHandlerScope(const CHandlerScope&) = delete;
  CHandlerScope& operator=(const CHandlerScope&) = delete;

private:
  std::shared_ptr<CHeldWork>* const m_outer;
};

}  // namespace

// On a worker the work is already done, so the first call counts it anew and a second call in the
// same handler shares that count. In a non-blocking handler it still counts, and the copy in the
// function returned keeps it counting after Dispatch returns.
TakenFunction HoldUntilTaken() {
  if (!t_handled) return TakenFunction();
  std::shared_ptr<CHeldWork>& held = *t_handled;
  if (held->IsDone()) held = held->Again();  // a worker let it go when it started
  return [held] { held->Done(); };
}

class CServerSession : public CFramedConnection {
public:
  CServerSession(asio::io_context& io, std::weak_ptr<CServer::impl> server, std::shared_ptr<CReadBudget> budget)
      : CFramedConnection(io, false, std::move(budget)), m_server(std::move(server)) {}
  void ShutdownNow() { Shutdown(); }
  using CFramedConnection::PingWhilePaused;

  bool m_accepted = false;  // guarded by the server's mutex
  bool m_announced = false;  // I/O thread only: a sibling's one frame came

protected:
  void OnFrame(uint8_t type, const char* body, std::size_t size) override;
  void OnClosed() override;

private:
  // Weak, because the server's m_sessions owns the session: a strong pointer back would keep both
  // alive for good.
  std::weak_ptr<CServer::impl> m_server;
};
typedef std::shared_ptr<CServerSession> SessionPtr;

// A short-lived connection that announces this server to a sibling.
class CSiblingProbe : public CFramedConnection {
public:
  CSiblingProbe(asio::io_context& io, std::weak_ptr<CServer::impl> server, const Endpoint& sibling)
      : CFramedConnection(io), m_server(std::move(server)), m_sibling(sibling) {}
  void ShutdownNow() { Shutdown(); }

protected:
  void OnFrame(uint8_t type, const char* body, std::size_t size) override;
  void OnClosed() override {}

private:
  std::weak_ptr<CServer::impl> m_server;
  Endpoint m_sibling;
};

// Sockets are worked on the I/O thread, blocking handlers and greetings run on m_workers, and the
// public calls may come from other threads, so what they share is under m_mutex. The life cycle
// runs one way: constructed, started, stopped.
class CServer::impl : public std::enable_shared_from_this<CServer::impl> {
public:
  impl(const std::string& clusterId, uint16_t port, const RequestHandler& onRequest,
       HandlerKind kind, const GreetingHandler& onGreeting)
      : m_acceptor(m_io),
        m_clusterId(clusterId),
        m_onRequest(onRequest),
        m_requestKind(kind),
        m_onGreeting(onGreeting),
        m_port(port),
        m_workers(CWorkerPool::HandlerThreads()) {}

  void Start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second Start does nothing, while one after StopService throws, even if the server never
    // ran.
    if (m_started) return;
    if (m_stopped) throw std::logic_error("NNetwork::CServer: started after StopService");
    tcp::endpoint local(tcp::v4(), m_port);
    try {
      m_acceptor.open(local.protocol());
      m_acceptor.set_option(tcp::acceptor::reuse_address(true));
      m_acceptor.bind(local);
      m_acceptor.listen();
      // Port 0 lets the system choose one; reading it back gives MakeKnown the real port to
      // announce.
      m_port = m_acceptor.local_endpoint().port();
    } catch (...) {
      boost::system::error_code ignored;
      m_acceptor.close(ignored);  // so that a later Start may try again
      throw;
    }
    m_started = true;
    // Must come before the thread starts: run() returns at once when the io_context has no work,
    // and the pending accept is that work.
    Accept();
    // The thread holds the server, so that a non-blocking handler that drops
    // the last reference to it leaves the server alive until run() returns.
    m_ioThread = std::thread([self = shared_from_this()] { self->m_io.run(); });
  }

  void StopService() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stopped) return;
      m_stopped = true;
      // Without a Start there is no thread to end, but m_stopped stays set and bars a later one.
      if (!m_started) return;
    }
    if (m_ioThread.get_id() == std::this_thread::get_id()) {
      // Stopped from a handler on the I/O thread, which cannot join itself:
      // the thread ends once that handler returns, and lets the server go.
      StopIo();
      m_ioThread.detach();
      return;
    }
    // Posted so that the sockets are closed on the thread that uses them. The lock is released by
    // now: StopIo takes m_mutex too, and joining while holding it would deadlock.
    asio::post(m_io, [this] { StopIo(); });
    if (m_ioThread.joinable()) m_ioThread.join();
  }

  // Changing the limit keeps the tickets already out: with 2 taken, a new count of 2 withdraws the
  // capability until one is returned. A count of 0 drops the entry and its tickets, so returning
  // one of them later has no effect.
  void SetCapability(const std::string& name, int count) {
    if (name.size() > 0xFFFF)
      throw std::invalid_argument("NNetwork::CServer: capability name longer than 65535 bytes");
    std::lock_guard<std::mutex> lock(m_mutex);
    // Taken before the change, for BroadcastIfChanged to compare with; both run under one lock, so
    // no other change gets between them.
    std::set<std::string> before = Offered();
    if (count == 0) {
      m_capabilities.erase(name);
    } else {
      m_capabilities[name].limit = count < 0 ? -1 : count;
    }
    BroadcastIfChanged(before);
  }

  // The limit and the tickets move to the new name, under which the tickets must then be returned.
  // An entry already at the new name is replaced, tickets included; an unknown old name changes
  // nothing.
  void RenameCapability(const std::string& oldName, const std::string& newName) {
    if (newName.size() > 0xFFFF)
      throw std::invalid_argument("NNetwork::CServer: capability name longer than 65535 bytes");
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_capabilities.find(oldName);
    if (found == m_capabilities.end() || oldName == newName) return;
    std::set<std::string> before = Offered();
    // Moved out before the erase, which destroys the entry and invalidates the iterator.
    CCapability moved = std::move(found->second);
    m_capabilities.erase(found);
    m_capabilities[newName] = std::move(moved);
    BroadcastIfChanged(before);
  }

  // Tickets are recorded for unlimited capabilities too, though they never withdraw them. With a
  // limit of 1, the first call gets a ticket and clients are told the name is gone; the next call
  // gets 0.
  int ReserveCapability(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_capabilities.find(name);
    if (found == m_capabilities.end() || !found->second.Offered()) return 0;
    std::set<std::string> before = Offered();
    // One counter serves all names. It goes from INT_MAX back to 1, as adding 1 would overflow and
    // 0 means that nothing was reserved.
    m_lastTicket = m_lastTicket == INT_MAX ? 1 : m_lastTicket + 1;
    found->second.tickets.insert(m_lastTicket);
    BroadcastIfChanged(before);
    return m_lastTicket;
  }

  void ReturnCapability(const std::string& name, int ticket) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_capabilities.find(name);
    if (found == m_capabilities.end()) return;
    std::set<std::string> before = Offered();
    // An unknown ticket erases nothing, so the offered names stay the same and nothing is sent.
    found->second.tickets.erase(ticket);
    BroadcastIfChanged(before);
  }

  std::set<Endpoint> GetKnownSiblings() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_siblings;
  }

  // False when the sibling is not listed, and cannot be: the list is full.
  bool AddSibling(const Endpoint& sibling) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // With the list full, a sibling already on it still gets true, so repeating an announcement is
    // not refused.
    if (m_siblings.size() >= MaxSiblings) return m_siblings.count(sibling) > 0;
    m_siblings.insert(sibling);
    return true;
  }

  void MakeKnown(const Endpoint& sibling, const std::string& ownIp) {
    if (ownIp.size() > 0xFFFF) throw std::invalid_argument("NNetwork::CServer: ip text too long");
    // The task holds the server weakly, so waiting in the queue does not keep it alive. Called
    // before Start, it waits until the I/O thread runs, when m_port is the port really bound.
    asio::post(m_io, [weakSelf = weak_from_this(), sibling, ownIp] {
      auto self = weakSelf.lock();
      if (!self) return;
      auto probe = std::make_shared<CSiblingProbe>(self->m_io, weakSelf, sibling);
      tcp::resolver::results_type addresses;
      // resolve throws when the name is not found; uncaught, that would leave run() and end the
      // process.
      try {
        tcp::resolver resolver(self->m_io);
        addresses = resolver.resolve(sibling.ip, sibling.port);
      } catch (const std::exception&) {
        return;  // an unknown sibling is simply not made known
      }
      uint16_t port;
      {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        port = self->m_port;
      }
      std::string announce = Wire::FrameBuilder(Wire::Sibling)
                                 .Text16(self->m_clusterId)
                                 .Text16(ownIp)
                                 .U16(port)
                                 .Finish();
      // No list holds the probe: the shared pointers in these handlers keep it alive while it
      // connects.
      asio::async_connect(probe->Socket(), addresses,
                          [probe, announce](const boost::system::error_code& error,
                                            const tcp::endpoint&) {
                            if (error) return probe->ShutdownNow();
                            probe->StartReading();
                            probe->Write(announce);
                          });
      // A peer that never answers is given up.
      auto deadline = std::make_shared<asio::steady_timer>(self->m_io, SiblingAnswerTime);
      // The handler holds its own timer, which would be cancelled if destroyed at the end of this
      // task. It is not cancelled on an answer either, so the probe object lives until the time is
      // up and is then shut down again.
      deadline->async_wait([probe, deadline](const boost::system::error_code&) { probe->ShutdownNow(); });
    });
  }

  void HandleFrame(const SessionPtr& session, uint8_t type, const char* body, std::size_t size);

  void HandleClosed(const SessionPtr& session) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sessions.erase(session);
  }

private:
  // I/O thread.
  void StopIo() {
    boost::system::error_code ignored;
    // Accept's handler checks is_open, so it queues no further accept after this.
    m_acceptor.close(ignored);
    std::set<SessionPtr> sessions;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // A copy, since closing a session leads to HandleClosed, which takes m_mutex and erases from
      // m_sessions.
      sessions = m_sessions;
    }
    for (const SessionPtr& session : sessions) session->ShutdownNow();
    // Makes run() return without waiting for what is still queued, such as a probe's timer, so
    // that the join in StopService is not held up.
    m_io.stop();
  }

  // Keeps one accept pending, with a session made ahead to receive its socket. The handler queues
  // the next one, also after an error, and the unused session then goes with it.
  void Accept() {
    auto session = std::make_shared<CServerSession>(m_io, weak_from_this(), m_budget);
    m_acceptor.async_accept(session->Socket(), [this, session](const boost::system::error_code& error) {
      if (!m_acceptor.is_open()) return;
      if (!error) {
        boost::system::error_code ignored;
        // Turns off Nagle's algorithm, which could hold back a small frame until earlier data is
        // acknowledged.
        session->Socket().set_option(tcp::no_delay(true), ignored);
        // Clients ping the server; the kernel notices clients that vanished.
        session->Socket().set_option(asio::socket_base::keep_alive(true), ignored);
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          // Listed before reading starts: a session that closed first would be erased too early
          // and then stay in the set.
          m_sessions.insert(session);
        }
        session->StartReading();
      }
      Accept();
    });
  }

  // Called under m_mutex.
  std::set<std::string> Offered() const {
    std::set<std::string> names;
    for (const auto& entry : m_capabilities)
      if (entry.second.Offered()) names.insert(entry.first);
    return names;
  }

  // Called under m_mutex, so that every client sees the changes in order.
  void BroadcastIfChanged(const std::set<std::string>& before) {
    // Compares names, not counts: raising a limit from 5 to 6 with 2 tickets out sends nothing. A
    // change sends the whole new list, and Write never blocks, so the lock is not held for a slow
    // client.
    std::set<std::string> now = Offered();
    if (now == before) return;
    Wire::FrameBuilder frame(Wire::Capabilities);
    Wire::WriteCapabilities(frame, now);
    std::string bytes = frame.Finish();
    for (const SessionPtr& session : m_sessions)
      if (session->m_accepted) session->Write(bytes);
  }

  void Welcome(const SessionPtr& session, const std::string& greeting);
  void Dispatch(const SessionPtr& session, Wire::FrameReader& reader, std::size_t size);

  // Declared before the acceptor and the sessions, and so destroyed after them, as their sockets
  // need it to the end.
  asio::io_context m_io;
  tcp::acceptor m_acceptor;
  std::thread m_ioThread;
  const std::string m_clusterId;
  const RequestHandler m_onRequest;
  const HandlerKind m_requestKind;
  const GreetingHandler m_onGreeting;
  // Shared, because sessions and held work keep a pointer to it and may outlive the server.
  const std::shared_ptr<CReadBudget> m_budget =
      std::make_shared<CReadBudget>(CFramedConnection::ServerPauseBytes);

  mutable std::mutex m_mutex;  // guards everything below
  uint16_t m_port;
  bool m_started = false;
  bool m_stopped = false;
  // Holds connections from their accept on, those still to say Hello included; m_accepted tells
  // which get broadcasts.
  std::set<SessionPtr> m_sessions;
  std::map<std::string, CCapability> m_capabilities;
  int m_lastTicket = 0;
  std::set<Endpoint> m_siblings;

  CWorkerPool m_workers;  // declared last: joined first, while the rest still lives
};

// Runs on the I/O thread for each frame of a session. A connection opens with a Hello, which makes
// it a client's, or with a Sibling announcement, which is answered and closed. Frames out of that
// order throw ProtocolError to the code that delivered them.
void CServer::impl::HandleFrame(const SessionPtr& session, uint8_t type, const char* body,
                                std::size_t size) {
  Wire::FrameReader reader(body, size);
  bool accepted;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Copied out and the lock released, since Welcome and AddSibling below take the same mutex.
    accepted = session->m_accepted;
  }
  // A sibling's connection carries its announcement alone.
  if (session->m_announced) throw Wire::ProtocolError("NNetwork: frame after a sibling announce");
  switch (type) {
    case Wire::Hello: {
      if (accepted) throw Wire::ProtocolError("NNetwork: second hello");
      // Read before the other fields, so that a peer of another version is refused without parsing
      // the rest of its Hello.
      if (reader.U8() != Wire::ProtocolVersion)
        return session->WriteAndClose(
            Wire::FrameBuilder(Wire::Refuse).Rest("unsupported protocol version").Finish());
      if (reader.Text16() != m_clusterId)
        return session->WriteAndClose(
            Wire::FrameBuilder(Wire::Refuse).Rest("wrong cluster id").Finish());
      return Welcome(session, reader.Rest());
    }
    case Wire::Sibling: {
      if (accepted) throw Wire::ProtocolError("NNetwork: sibling announce on a client connection");
      std::string cluster = reader.Text16();
      std::string ip = reader.Text16();
      uint16_t port = reader.U16();
      // Set before the checks, so that a refused sibling cannot send a second frame either while
      // its connection closes.
      session->m_announced = true;
      const char* refusal = nullptr;
      // AddSibling comes last because it changes the list: an announcement that fails an earlier
      // check leaves no trace.
      if (cluster != m_clusterId)
        refusal = "wrong cluster id";
      else if (ip.size() > MaxSiblingIpSize)
        refusal = "sibling address too long";
      else if (!AddSibling(Endpoint(ip, std::to_string(port))))
        refusal = "too many siblings";
      if (refusal)
        return session->WriteAndClose(Wire::FrameBuilder(Wire::Refuse).Rest(refusal).Finish());
      Wire::FrameBuilder welcome(Wire::Welcome);
      // A sibling is offered no capabilities, but its probe takes the Welcome as the sign to list
      // this server in turn.
      Wire::WriteCapabilities(welcome, {});
      return session->WriteAndClose(welcome.Finish());
    }
    case Wire::Request:
      if (!accepted) throw Wire::ProtocolError("NNetwork: request before hello");
      return Dispatch(session, reader, size);
    case Wire::Ping:
      // Nothing but a Hello is answered before the Hello.
      if (!accepted) throw Wire::ProtocolError("NNetwork: ping before hello");
      session->Write(Wire::FrameBuilder(Wire::Pong).Finish());
      return;
    // Answers the Pings sent while reading was paused; nothing waits for it.
    case Wire::Pong:
      return;
    default:
      throw Wire::ProtocolError("NNetwork: unexpected frame from client");
  }
}

void CServer::impl::Welcome(const SessionPtr& session, const std::string& greeting) {
  {
    // Under the mutex, so that no capability change slips in between the
    // list sent here and the updates that follow it.
    std::lock_guard<std::mutex> lock(m_mutex);
    session->m_accepted = true;
    session->PingWhilePaused();
    Wire::FrameBuilder welcome(Wire::Welcome);
    Wire::WriteCapabilities(welcome, Offered());
    session->Write(welcome.Finish());
  }
  // The task has its own copies of the handler and the greeting, so the session may close before a
  // worker gets to it.
  if (m_onGreeting) m_workers.Post([handler = m_onGreeting, greeting] { handler(greeting); });
}

// The request counts against its connection's held work until its handler
// has taken it (HoldUntilTaken): what the handler keeps afterwards, the reply
// function among it, is its own.
void CServer::impl::Dispatch(const SessionPtr& session, Wire::FrameReader& reader,
                             std::size_t size) {
  uint64_t id = reader.U64();
  // The wire carries the time-out unsigned; the cast brings back the sign, so 0xFFFFFFFF becomes
  // -1, no time-out.
  int timeout = static_cast<int32_t>(reader.U32());
  std::string capability = reader.Text16();
  std::string request = reader.Rest();
  // Without a handler the request is dropped unanswered, before any work is counted.
  if (!m_onRequest) return;

  // Shared by all copies of the reply function, so that one answer is sent whichever copy is
  // called first.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<CHeldWork> held = session->HoldWork(size);
  // Weak, so that a handler that keeps its reply function for long does not keep a closed
  // connection; the answer is then dropped.
  std::weak_ptr<CServerSession> weakSession = session;
  ReplyFunction reply = [weakSession, id, answered](const std::string& text) {
    // The 8 bytes are the request id ahead of the text. Checked before the flag is set, so an
    // answer that is too long does not use up the one allowed and a shorter one may follow.
    if (text.size() > Wire::MaxBodySize - 8) return;  // cannot travel; the sender times out
    if (answered->exchange(true)) return;
    if (auto target = weakSession.lock())
      target->Write(Wire::FrameBuilder(Wire::Reply, text.size() + 8).U64(id).Rest(text).Finish());
  };
  // Counted from the reading of the request, so time spent waiting for a worker is taken off what
  // the handler has left.
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout < 0 ? 0 : timeout);
  RemainingTimeFunction remaining = [timeout, deadline]() -> int {
    if (timeout < 0) return -1;
    // Rounded up, so 2.1 seconds left gives 3 and 0 comes only once the time is up. A late call
    // gives 0 as well, since a negative result would read as no time-out.
    auto left = std::chrono::ceil<std::chrono::seconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
  };
  if (m_requestKind == HandlerKind::NonBlocking) {
    // Declared after held, so it is undone first. When the function returns, held goes too and the
    // work stops counting, unless HoldUntilTaken gave out a copy.
    CHandlerScope scope(held);
    try {
      m_onRequest(request, capability, reply, remaining);
    } catch (...) {
      // As on a worker: the request stays unanswered, the connection lives on.
    }
    return;
  }
  // Mutable, because the scope needs a held that HoldUntilTaken can replace, and captures are
  // const otherwise.
  m_workers.Post([handler = m_onRequest, request = std::move(request), capability = std::move(capability),
                  reply = std::move(reply), remaining = std::move(remaining), held]() mutable {
    // Ends the count before the handler runs, so a slow handler does not keep its connection
    // paused. HoldUntilTaken sees it done and starts a new count.
    held->Done();
    CHandlerScope scope(held);
    handler(request, capability, reply, remaining);
  });
}

void CServerSession::OnFrame(uint8_t type, const char* body, std::size_t size) {
  // The lock keeps the server alive during the call; once it is gone, frames are ignored.
  if (auto server = m_server.lock())
    server->HandleFrame(std::static_pointer_cast<CServerSession>(shared_from_this()), type, body,
                        size);
}

void CServerSession::OnClosed() {
  if (auto server = m_server.lock())
    server->HandleClosed(std::static_pointer_cast<CServerSession>(shared_from_this()));
}

void CSiblingProbe::OnFrame(uint8_t type, const char* body, std::size_t size) {
  // Only a Welcome lists the sibling; a Refuse lists nothing. Either way the first frame ends the
  // probe, and a full list leaves the sibling out silently.
  if (type == Wire::Welcome)
    if (auto server = m_server.lock()) server->AddSibling(m_sibling);
  Shutdown();
}

// The pool is ignored, as handlers run on the server's own workers; requests are handled as
// Blocking.
CServer::CServer(const std::string& clusterId, uint16_t port, const RequestHandler& onRequest,
                 const GreetingHandler& onGreeting, boost::shared_ptr<threadpool::pool>)
    : pimpl(std::make_shared<impl>(clusterId, port, onRequest, HandlerKind::Blocking, onGreeting)) {}

CServer::CServer(const std::string& clusterId, uint16_t port, const RequestHandler& onRequest,
                 HandlerKind kind, const GreetingHandler& onGreeting,
                 boost::shared_ptr<threadpool::pool>)
    : pimpl(std::make_shared<impl>(clusterId, port, onRequest, kind, onGreeting)) {}

// Does nothing more after an explicit StopService. When a handler on the I/O thread drops the
// server, that thread's own reference keeps impl alive until run() returns.
CServer::~CServer() { pimpl->StopService(); }

void CServer::Start() { pimpl->Start(); }
void CServer::StopService() { pimpl->StopService(); }
void CServer::SetCapability(const std::string& name, int count) { pimpl->SetCapability(name, count); }
void CServer::RenameCapability(const std::string& oldName, const std::string& newName) {
  pimpl->RenameCapability(oldName, newName);
}
int CServer::ReserveCapability(const std::string& name) { return pimpl->ReserveCapability(name); }
void CServer::ReturnCapability(const std::string& name, int ticket) {
  pimpl->ReturnCapability(name, ticket);
}
std::set<Endpoint> CServer::GetKnownSiblings() const { return pimpl->GetKnownSiblings(); }
void CServer::MakeKnown(const Endpoint& sibling, const std::string& ownIp) {
  pimpl->MakeKnown(sibling, ownIp);
}

}  // namespace NNetwork
