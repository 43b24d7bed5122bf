/*
 * Accepts SMPP clients, keeps one session for each and picks the session that gets an outgoing
 * message. Start opens the port and arms the first accept; each accepted connection arms the next,
 * until Stop clears the running flag and closes the acceptor. The state lives in a shared object
 * because a pending accept may finish after the server object is gone. Its mutex covers the
 * session list but is released before anything that waits for a client or a worker thread.
 */
#include "SMPPServer.h"

#include "IoPool.h"
#include "Link.h"
#include "ServerSession.h"

extern "C" {
#include <smpp34.h>
}

#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace libsmpp {

namespace {
// Text of up to 254 bytes goes out as short_message, 255 to 1024 bytes as message_payload, and
// anything longer is refused.
constexpr std::size_t kShortMessageLength = 254;
constexpr std::size_t kPayloadLength = 1024;
constexpr std::size_t kAddressLength = 20;
}  // namespace

struct CSMPPServer::CState : std::enable_shared_from_this<CSMPPServer::CState> {
  std::shared_ptr<CSMSCCallback> callbacks;
  uint16_t port = 0;
  // Atomic because SetEnconding and SendMessage use it without the mutex.
  std::atomic<int> dataCoding{0};
  std::atomic<uint32_t> sequence{0};
  std::atomic<uint32_t> nextConnection{0};
  mutable std::mutex mutex;  // the fields below
  std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor;
  bool running = false;
  std::vector<std::shared_ptr<CServerSession>> sessions;

  // Call with the mutex held, as Start and the handler do. Asio does not run the handler inside
  // async_accept, so the handler's own lock cannot deadlock with the caller's.
  void Accept() {
    auto self = shared_from_this();
    acceptor->async_accept([self](const boost::system::error_code& error, boost::asio::ip::tcp::socket socket) {
      // Closing the acceptor in Stop completes the pending accept with an error, which ends the
      // chain here.
      if (error) return;
      boost::system::error_code ignored;
      socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
      auto session = std::make_shared<CServerSession>(++self->nextConnection,
                                                      std::make_shared<CLink>(std::move(socket)), self->callbacks);
      // Declared outside the locked block, so the last references to ended sessions go after the
      // mutex is released; their destructor joins a thread.
      std::vector<std::shared_ptr<CServerSession>> finished;
      {
        std::lock_guard<std::mutex> lock(self->mutex);
        // Stop may have run since the connection was accepted; the new session is then dropped
        // without being started.
        if (!self->running) return;
        // Sessions that ended are joined outside the lock.
        auto ended = std::stable_partition(self->sessions.begin(), self->sessions.end(),
                                           [](const std::shared_ptr<CServerSession>& s) { return !s->Finished(); });
        // The partition keeps live sessions in the order they connected, which decides whom
        // SendMessage picks.
        finished.assign(ended, self->sessions.end());
        self->sessions.erase(ended, self->sessions.end());
        self->sessions.push_back(session);
        // Started under the lock, so Stop cannot take a session from the list and close it before
        // its worker exists.
        session->Start();
        self->Accept();
      }
    });
  }
};

CSMPPServer::CSMPPServer(std::shared_ptr<CSMSCCallback> callbacks, uint16_t port, int)
    : m_state(std::make_shared<CState>()) {
  m_state->callbacks = std::move(callbacks);
  m_state->port = port;
}

CSMPPServer::~CSMPPServer() { Stop(); }

// Only labels the messages; their text is sent as given.
void CSMPPServer::SetEnconding(int dataCoding) { m_state->dataCoding = dataCoding; }

int CSMPPServer::Start() {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  if (m_state->running) return 0;
  try {
    auto acceptor = std::make_unique<boost::asio::ip::tcp::acceptor>(IoContext());
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::tcp::v4(), m_state->port);
    acceptor->open(endpoint.protocol());
    // Lets a restarted server bind the port while old connections still linger in TIME_WAIT.
    acceptor->set_option(boost::asio::ip::tcp::acceptor::reuse_address(true));
    acceptor->bind(endpoint);
    acceptor->listen();
    // With port 0 the system picks one; storing it lets Port() report it and makes a later Start
    // ask for the same port.
    m_state->port = acceptor->local_endpoint().port();
    m_state->acceptor = std::move(acceptor);
  } catch (const std::exception&) {
    return -1;
  }
  m_state->running = true;
  m_state->Accept();
  return 0;
}

void CSMPPServer::Stop() {
  std::vector<std::shared_ptr<CServerSession>> sessions;
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (!m_state->running) return;
    m_state->running = false;
    boost::system::error_code ignored;
    m_state->acceptor->close(ignored);
    // Swapped out and closed after unlocking: Close waits for a callback in progress, which may
    // itself call SendMessage or IsRunning and need this mutex.
    sessions.swap(m_state->sessions);
  }
  for (const auto& session : sessions) session->Close();
}

bool CSMPPServer::IsRunning() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->running;
}

uint16_t CSMPPServer::Port() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->port;
}

DeliveryResult CSMPPServer::SendMessage(const std::string& from, const std::string& to, const std::string& text) {
  if (from.size() > kAddressLength) return DELIVERY_INV_SRC_ADDR;
  if (to.size() > kAddressLength) return DELIVERY_INV_DEST_ADDR;
  if (text.size() > kPayloadLength) return DELIVERY_REJECTED;
  std::vector<std::shared_ptr<CServerSession>> sessions;
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    sessions = m_state->sessions;
  }
  // Address ranges come from clients: matched without holding the server.
  std::shared_ptr<CLink> link;
  // The first match in connection order gets the message; other sessions whose range also fits get
  // nothing.
  for (const auto& session : sessions)
    if (session->Takes(to)) {
      link = session->Link();
      break;
    }
  if (!link) return DELIVERY_INV_DEST_ADDR;
  CPdu deliver, response;
  deliver.commandId = DELIVER_SM;
  deliver.sourceAddr = from;
  deliver.destinationAddr = to;
  deliver.dataCoding = static_cast<uint8_t>(m_state->dataCoding.load());
  (text.size() > kShortMessageLength ? deliver.messagePayload : deliver.shortMessage) = text;
  if (!link->Request(deliver, response, std::chrono::seconds(10))) return DELIVERY_UNKNOWN_ERROR;
  if (response.commandId == GENERIC_NACK) return DELIVERY_UNKNOWN_ERROR;
  return StatusToDeliveryResult(response.commandStatus);
}

}  // namespace libsmpp
