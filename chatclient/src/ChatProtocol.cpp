/*
 * Carries requests, answers and events over one TCP link shared by all calling threads. A caller
 * registers its request in m_serverResponses, writes the frame under m_lockSocket and sleeps until
 * the reading thread stores the answer or the link is lost. Events go from the reading thread to
 * the queue of m_commandService, whose single thread calls the sinks under m_lockSinks. A lost
 * link is not rebuilt at once: the next request connects anew, and a generation number keeps the
 * old link's end from touching the new one. Where both are needed, m_lockSocket is taken before
 * m_lockResponses.
 */
#include "ChatProtocol.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/format.hpp>

#include "AsyncEventProcessor.h"
#include "ChatSteps.h"
#include "Configuration.h"
#include "Excerpt.h"
#include "ExceptionImpl.h"
#include "Server.h"

namespace ChatClient {

namespace {

// Lowest byte first, whatever the byte order of the machine: a length of 300 (0x12C) is written as
// 44, 1, 0, 0.
void PutLength(unsigned char* header, uint32_t length) {
  header[0] = static_cast<unsigned char>(length);
  header[1] = static_cast<unsigned char>(length >> 8);
  header[2] = static_cast<unsigned char>(length >> 16);
  header[3] = static_cast<unsigned char>(length >> 24);
}

// The bytes are read as unsigned because plain char may be signed: 0xC8 would then widen to a
// negative number and spoil the upper bytes, where 200 is meant.
uint32_t GetLength(const char* bytes) {
  const unsigned char* header = reinterpret_cast<const unsigned char*>(bytes);
  return uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
         uint32_t(header[3]) << 24;
}

// Writes the whole frame by `deadline`, resuming after partial writes; a
// peer that stops reading cannot hold the caller past it.
CChatProtocol::SendOutcome WriteFrame(int socket, const std::string& text,
                                      std::chrono::steady_clock::time_point deadline) {
  unsigned char header[4];
  // The cast loses nothing, since SendToServer refuses texts longer than a 32-bit length can tell.
  PutLength(header, static_cast<uint32_t>(text.size()));
  iovec parts[2] = {{header, sizeof header},
                    {const_cast<char*>(text.data()), text.size()}};
  size_t left = sizeof header + text.size();
  iovec* part = parts;
  int count = 2;
  while (left > 0) {
    msghdr message{};
    message.msg_iov = part;
    message.msg_iovlen = count;
    // MSG_NOSIGNAL turns a write to a closed link into an error instead of a SIGPIPE that could
    // end the process. MSG_DONTWAIT keeps this one call from blocking on a blocking socket, so
    // that the waiting is done in poll, which knows the deadline.
    ssize_t written = ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return CChatProtocol::SEND_FAILED;
      // Rounded up so that a last fraction still counts: 0.4 ms becomes 1, where rounding down
      // would give 0 and report a time-out too early.
      const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (remaining.count() <= 0) return CChatProtocol::SEND_TIMED_OUT;
      pollfd writable{socket, POLLOUT, 0};
      // A poll that runs out or is interrupted is no failure: the loop tries to write once more
      // and then looks at the deadline again.
      if (::poll(&writable, 1, static_cast<int>(remaining.count())) < 0 && errno != EINTR)
        return CChatProtocol::SEND_FAILED;
      continue;
    }
    left -= static_cast<size_t>(written);
    // Drops the parts that are fully written and moves the start of the one cut short. With a text
    // of 10 bytes and 6 bytes written, the 4 of the header are dropped, 2 remain, and the text
    // part goes on at its third byte with 8 left. The test of count keeps part from being read
    // past the array.
    while (count > 0 && static_cast<size_t>(written) >= part->iov_len) {
      written -= static_cast<ssize_t>(part->iov_len);
      ++part;
      --count;
    }
    if (count > 0) {
      part->iov_base = static_cast<char*>(part->iov_base) + written;
      part->iov_len -= static_cast<size_t>(written);
    }
  }
  return CChatProtocol::SEND_DONE;
}

}  // namespace

// Connects before starting a thread, so a failed connection throws with nothing to join. The work
// guard keeps run() from returning while the queue is empty, which would end the command thread
// before its first event.
CChatProtocol::CChatProtocol(CServer& server, CConfiguration& configuration)
    : m_fConnected(false),
      m_fStopping(false),
      m_serverAddress(configuration.GetServerAddress()),
      m_port(configuration.GetServerPort()),
      m_timeout(configuration.GetServerTimeout() > 0 ? configuration.GetServerTimeout()
                                                      : DEFAULT_REQUEST_TIMEOUT_MS),
      m_keepAliveInterval(configuration.GetKeepAliveInterval()),
      m_keepAliveTime(configuration.GetKeepAliveTime()),
      m_socket(-1),
      m_generation(0),
      m_readerGeneration(0),
      m_commandWork(boost::asio::make_work_guard(m_commandService)),
      m_server(server),
      m_nextTransactionId(0) {
  if (!ConnectToServer()) {
    ThrowConnectionError(
        (boost::format("Connection to Chat Server '%s:%d' failed") % m_serverAddress % m_port).str(),
        "E_CONNECTION_FAILED");
  }
  try {
    m_threadCommandProcessor = std::thread([this] { m_commandService.run(); });
    m_hThreadIncoming = std::thread(&CChatProtocol::ReadServerCommands, this);
  } catch (const std::system_error& error) {
    m_server.GetLogInterface().Error("CChatProtocol::CChatProtocol - Error creating thread - %s",
                                     error.what());
    // The destructor does not run for a constructor that throws. If the second thread could not
    // start, the first is already running, and destroying a joinable std::thread would terminate
    // the process.
    Stop();
    throw;
  }
}

CChatProtocol::~CChatProtocol() { Stop(); }

// Must not be called from the reading or the command thread, thus not from a sink's handler,
// because it joins both. A second call finds nothing left to end, so the destructor may follow an
// explicit Stop.
void CChatProtocol::Stop() {
  {
    // The flag is set under the lock the reading thread waits with, so it cannot slip in between
    // that thread's test and its sleep and leave it waiting for good. The shutdown wakes it when
    // it is blocked in recv instead.
    std::lock_guard<std::mutex> guard(m_lockSocket);
    m_fStopping = true;
    if (m_socket >= 0) ::shutdown(m_socket, SHUT_RDWR);
    m_connectionChanged.notify_all();
  }
  if (m_hThreadIncoming.joinable()) m_hThreadIncoming.join();
  // The reading thread has ended by now and posts nothing more. stop() lets the handler in
  // progress finish, and those still queued are not run.
  m_commandWork.reset();
  m_commandService.stop();
  if (m_threadCommandProcessor.joinable()) m_threadCommandProcessor.join();
  // A socket the reading thread never took is still ours to close.
  std::lock_guard<std::mutex> guard(m_lockSocket);
  if (m_socket >= 0) {
    ::close(m_socket);
    m_socket = -1;
  }
  m_fConnected = false;
}

bool CChatProtocol::ConnectToServer() {
  std::lock_guard<std::mutex> guard(m_lockSocket);
  return ConnectLocked();
}

// Expects m_lockSocket to be held. Returns true at once on a live link, so concurrent senders that
// find it lost make one new connection between them. After Stop has begun it refuses, so that no
// request revives the link.
bool CChatProtocol::ConnectLocked() {
  if (m_fConnected) return true;
  if (m_fStopping) return false;
  // Numeric addresses only: a host name throws the parser's error here.
  const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address(m_serverAddress),
                                                static_cast<unsigned short>(m_port));
  int socket = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
  int failure = socket < 0 ? errno : 0;
  if (socket >= 0 && ::connect(socket, endpoint.data(), endpoint.size()) != 0) {
    // Saved before close, which may overwrite errno.
    failure = errno;
    ::close(socket);
  }
  if (failure != 0) {
    m_server.GetLogInterface().Error("CChatProtocol::ConnectToServer - Error connecting to server: %s",
                                     std::system_category().message(failure).c_str());
    return false;
  }
  const int on = 1;
  if (m_keepAliveTime != 0) ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  // Requests are small and answered one by one: do not hold them back.
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // A lost link whose socket the reading thread never took is closed here;
  // otherwise the reading thread closes it when it is done with it.
  if (m_socket >= 0 && m_readerGeneration != m_generation) ::close(m_socket);
  // The new number, not the descriptor, tells the reading thread that there is a fresh connection:
  // the system may give the new socket the same descriptor the old one had.
  m_socket = socket;
  ++m_generation;
  m_fConnected = true;
  m_connectionChanged.notify_all();
  return true;
}

// Connects first if the link is down. The lock is held for the whole frame, so frames of different
// callers never mix in the stream.
CChatProtocol::SendOutcome CChatProtocol::SendToServer(const std::string& command,
                                                      std::chrono::steady_clock::time_point deadline) {
  // The frame header has only 32 bits for the length.
  if (command.size() > UINT32_MAX) return SEND_FAILED;
  std::lock_guard<std::mutex> guard(m_lockSocket);
  // A request whose time is up before its first byte is not sent at all, and
  // the link stays as it is.
  if (std::chrono::steady_clock::now() >= deadline) return SEND_TIMED_OUT;
  if (!ConnectLocked()) return SEND_FAILED;
  const SendOutcome outcome = WriteFrame(m_socket, command, deadline);
  // A frame cut short leaves the stream unreadable for the peer: this link
  // is done with, and the next request connects anew.
  if (outcome != SEND_DONE && !m_fStopping) LinkLostLocked(m_generation);
  return outcome;
}

// Expects m_lockSocket to be held. The writer and the reading thread may both notice the same
// loss, and the exchange lets only the first one act. The generation test covers a late reader:
// when it finishes with connection 3 after a sender has already made connection 4, the requests on
// 4 must not fail.
void CChatProtocol::LinkLostLocked(uint64_t generation, uint32_t oversize) {
  if (generation != m_generation || !m_fConnected.exchange(false)) return;
  {
    // Only the requests pending now fail; later ones wait for the next link.
    std::lock_guard<std::mutex> guard(m_lockResponses);
    for (auto& entry : m_serverResponses) {
      PendingRequest& pending = *entry.second;
      // An answer that came in before the link broke stays valid, even if its caller has not woken
      // yet.
      if (pending.hasOutcome) continue;
      pending.hasOutcome = true;
      pending.readError = true;
      pending.oversize = oversize;
      // Set after the other fields, and notified while the lock is held: the request lives on its
      // caller's stack and may be gone as soon as the caller can take the lock.
      pending.ready.store(true, std::memory_order_release);
      pending.done.notify_one();
    }
  }
  // Only shut down, not closed: this wakes the reading thread from recv, and closing is left to
  // whoever owns the descriptor, so its number cannot be reused while that thread still reads from
  // it.
  if (m_socket >= 0) ::shutdown(m_socket, SHUT_RDWR);
  // Reported from the command thread: this thread may hold a user's session
  // lock, which the report takes after the sink lock.
  boost::asio::post(m_commandService, [this] { OnServerDisconnected(); });
}

// Body of the reading thread: each round takes one connection, reads it to its end and closes it,
// then sleeps until a sender has made the next one.
void CChatProtocol::ReadServerCommands() {
  uint64_t lastGeneration = 0;
  for (;;) {
    int socket;
    uint64_t generation;
    {
      std::unique_lock<std::mutex> guard(m_lockSocket);
      // Generations start at 1, so the initial 0 accepts the first connection. Later the
      // comparison keeps the thread from taking a link it has already finished with.
      m_connectionChanged.wait(guard, [&] {
        return m_fStopping || (m_socket >= 0 && m_generation != lastGeneration);
      });
      if (m_fStopping) return;
      socket = m_socket;
      // Recording the generation takes over the socket: from here on ConnectLocked leaves the
      // closing of it to this thread.
      generation = lastGeneration = m_readerGeneration = m_generation;
    }
    // Read without the lock, or no request could be written while the thread waits for data.
    const uint32_t oversize = ReadConnection(socket);
    {
      std::lock_guard<std::mutex> guard(m_lockSocket);
      if (!m_fStopping) LinkLostLocked(generation, oversize);
      // A sender may have reconnected in the meantime, and then m_socket already holds the new
      // link and must be kept.
      if (generation == m_generation) m_socket = -1;
      ::close(socket);
    }
  }
}

// Collects bytes in one buffer and takes out every whole frame before reading again: have counts
// the bytes held, used those already handled. With 20 bytes held and a first payload of 10, used
// becomes 14, and the 6 left over move to the front to wait for the rest of their frame.
uint32_t CChatProtocol::ReadConnection(int socket) {
  std::vector<char> buffer(64 * 1024);
  size_t have = 0;
  for (;;) {
    size_t used = 0;
    while (have - used >= 4) {
      const uint32_t length = GetLength(&buffer[used]);
      // Tested before the buffer is enlarged, so a peer's length field can make it grow to 655364
      // bytes at most. The stream cannot be resumed after a skipped frame here, so the link ends.
      if (length > MAX_MESSAGE_SIZE) {
        m_server.GetLogInterface().Warning(
            "CChatProtocol::HandleReadHeader - Bogus server detected. Attempted to send an invalid "
            "message (%u bytes)",
            length);
        return length;
      }
      // The subtraction cannot wrap, because the loop condition guarantees at least the 4 header
      // bytes.
      if (have - used - 4 < length) {
        // The buffer must hold the whole frame, or recv would at last be asked for 0 bytes and its
        // return of 0 be taken for a closed link.
        if (buffer.size() < 4 + size_t(length)) {
          // Make room for the whole frame at the front of the buffer.
          std::memmove(buffer.data(), buffer.data() + used, have - used);
          have -= used;
          used = 0;
          buffer.resize(4 + size_t(length));
        }
        break;
      }
      // A message that cannot be understood ends the link just as a closed one does; 0 says that
      // no over-limit message was the cause.
      if (m_fStopping || !HandlePayload(&buffer[used + 4], length)) return 0;
      used += 4 + size_t(length);
    }
    if (used > 0) {
      std::memmove(buffer.data(), buffer.data() + used, have - used);
      have -= used;
    }
    const ssize_t received = ::recv(socket, buffer.data() + have, buffer.size() - have, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0 || m_fStopping) return 0;
    have += static_cast<size_t>(received);
  }
}

// Returns false when the link should be given up. Answers are completed right here on the reading
// thread, so a sink's handler on the command thread can itself send a request and wait for it.
// Events are queued, so a slow handler does not hold up the answers. A well-formed message of
// action "request" is passed over.
bool CChatProtocol::HandlePayload(const char* bytes, uint32_t length) {
  const std::string text(bytes, length);
  JSONObject message;
  try {
    message = JSONObject::StaticParse(text);
  } catch (const std::exception& error) {
    m_server.GetLogInterface().Error("CChatProtocol::HandleReadPayload - Error parsing response: '%s' - '%s'",
                                     text.c_str(), error.what());
    return false;
  }
  if (!CheckMessage(message)) {
    m_server.GetLogInterface().Error("CChatProtocol::HandleReadPayload - Got malformed message: '%s'",
                                     text.c_str());
    return false;
  }
  const std::string action = static_cast<const JSONObject&>(message)["action"].toString();
  if (action == "response") {
    ProcessResponse(std::move(message));
  } else if (action == "event") {
    boost::asio::post(m_commandService, [this, event = std::move(message)]() mutable {
      ProcessEvent(std::move(event));
    });
  }
  return true;
}

// Checks only what the reading thread relies on. For an event that is the action alone: its other
// fields are read later by the command thread, where a bad one costs that event and not the link.
// A response needs an integer id and a result that is a number, a text or a boolean.
bool CChatProtocol::CheckMessage(const JSONObject& message) {
  if (message.GetType() != JSONObject::JST_OBJ) return false;
  const JSONObject& action = message["action"];
  if (action.GetType() != JSONObject::JST_STRING) return false;
  const std::string kind = action.toString();
  if (kind == "event") return true;
  if (kind != "request" && kind != "response") return false;
  if (message["transaction_id"].GetType() != JSONObject::JST_INT) return false;
  if (kind == "request") return message["command"].GetType() == JSONObject::JST_STRING;
  const JSONObject::JSONType result = message["result"].GetType();
  return result == JSONObject::JST_INT || result == JSONObject::JST_STRING ||
         result == JSONObject::JST_BOOL;
}

CChatProtocol::TransactionId CChatProtocol::GetNextTransactionId() {
  std::lock_guard<std::mutex> guard(m_lock_nextTransactionId);
  return ++m_nextTransactionId;  // wraps from 4294967295 to 0
}

// The range is tested before the cast, which would otherwise turn 4294967297 into 1 and complete a
// stranger's request. Such an answer is logged and dropped, and the link stays up.
void CChatProtocol::ProcessResponse(JSONObject message) {
  const JSONObject& id = static_cast<const JSONObject&>(message)["transaction_id"];
  // Ids are unsigned 32-bit: anything outside cannot match a request.
  if (!id.IsUnsigned() && id.toInt64() >= 0 && id.toInt64() <= int64_t(UINT32_MAX)) {
    SetResult(static_cast<TransactionId>(id.toInt64()), message);
    return;
  }
  m_server.GetLogInterface().Warning("CChatProtocol::SetResult - Invalid transaction id '%s' with result: '%s'",
                                     id.Stringify().c_str(), message.Stringify(true).c_str());
}

// Hands an answer to its waiting caller. An id that is no longer in the map, as after a time-out,
// is only logged, and so is a second answer to the same request.
void CChatProtocol::SetResult(TransactionId id, JSONObject& result) {
  {
    std::lock_guard<std::mutex> guard(m_lockResponses);
    ServerResponses::iterator found = m_serverResponses.find(id);
    // A transaction takes its first outcome only: a duplicate is dropped.
    if (found != m_serverResponses.end() && !found->second->hasOutcome) {
      PendingRequest& pending = *found->second;
      // Queued ahead of every event read after this answer, which the
      // command thread routes only once what the answer starts is in place.
      if (pending.effect) {
        // The answer is copied for the queue because it is moved to the caller just below.
        boost::asio::post(m_commandService,
                          [effect = pending.effect, answer = result] { effect->Take(answer); });
      }
      // The response is in place before ready is set, and the notification is sent under the lock,
      // since the caller may destroy the request as soon as it gets that lock.
      pending.response = std::move(result);
      pending.hasOutcome = true;
      pending.ready.store(true, std::memory_order_release);
      pending.done.notify_one();
      return;
    }
  }
  m_server.GetLogInterface().Warning("CChatProtocol::SetResult - Invalid transaction id '%u' with result: '%s'",
                                     id, result.Stringify(true).c_str());
}

// Erasing an id that is already gone does nothing, so the clean-up in Transact may follow a
// time-out that has removed it before.
void CChatProtocol::RemovePromise(TransactionId id) {
  std::lock_guard<std::mutex> guard(m_lockResponses);
  m_serverResponses.erase(id);
}

// Sends one request and blocks until its answer, the loss of its link or the deadline, whichever
// is first. An answer is returned whatever its result says, and judging it is up to the callers.
// The text sent is handed back through text so that they can quote it in their errors.
JSONObject CChatProtocol::Transact(JSONObject& command, std::string& text,
                                   std::chrono::steady_clock::time_point started,
                                   const std::shared_ptr<CAnswerEffect>& effect) {
  // One time-out for building, sending and waiting alike.
  const auto deadline = started + std::chrono::milliseconds(m_timeout);
  const TransactionId id = GetNextTransactionId();
  command["action"] = "request";
  command["transaction_id"] = static_cast<int64_t>(id);
  text = command.Stringify();

  PendingRequest pending;
  pending.effect = effect;
  bool alone;
  {
    std::lock_guard<std::mutex> guard(m_lockResponses);
    // Registered before sending, because the answer may be read before SendToServer returns.
    m_serverResponses[id] = &pending;
    alone = m_serverResponses.size() == 1;
  }
  // The map holds a bare pointer to pending, so the entry must go on every way out, exceptions
  // included. Declared after pending, remover is destroyed first, while the request still exists.
  struct Remover {
    CChatProtocol& protocol;
    TransactionId id;
    const std::shared_ptr<CAnswerEffect>& effect;
    ~Remover() {
      protocol.RemovePromise(id);
      if (effect) effect->Drop();
    }
  } remover{*this, id, effect};

  switch (SendToServer(text, deadline)) {
    case SEND_DONE: break;
    case SEND_FAILED: ThrowConnectionError("Failed to send command '" + Excerpt(text) + "'", "E_SEND_COMMAND");
    case SEND_TIMED_OUT: ThrowConnectionError("Timed out sending command '" + Excerpt(text) + "'", "E_TIMEOUT");
  }

  // A lone request over a near link is often answered within microseconds:
  // a short, yielding wait spares it a sleep and a wake-up. With others
  // waiting too, the spinning would only take their processor time. It
  // never outlasts SPIN_TIME nor the request's own time.
  const auto spinEnd = std::min(deadline, std::chrono::steady_clock::now() + SPIN_TIME);
  // The acquire load only ends the spinning. The outcome itself is read below under the lock,
  // which also waits for the thread that set it to finish with pending.
  for (int round = 0; alone && round < SPIN_ROUNDS && !pending.ready.load(std::memory_order_acquire) &&
                      std::chrono::steady_clock::now() < spinEnd;
       ++round) {
    std::this_thread::yield();
    ReachStep(ChatStep::Spun);
  }
  bool answered;
  bool readError;
  uint32_t oversize;
  JSONObject response;
  {
    std::unique_lock<std::mutex> guard(m_lockResponses);
    // The condition is tested before sleeping, so an outcome that came during the spin returns at
    // once, and a spurious wake-up goes back to waiting.
    answered = pending.done.wait_until(guard, deadline, [&] { return pending.hasOutcome; });
    // Given up on under the same lock, so that an answer coming later finds
    // no request and starts nothing.
    if (!answered) m_serverResponses.erase(id);
    readError = pending.readError;
    oversize = pending.oversize;
    if (answered && !readError) response = std::move(pending.response);
  }
  if (!answered) {
    ReachStep(ChatStep::GaveUp);
    ThrowConnectionError("Timed out waiting a response for command '" + Excerpt(text) + "'", "E_TIMEOUT");
  }
  // A message over the limit is not read, so it cannot be told whose answer
  // it was: every request pending on that link is told of it.
  if (readError && oversize != 0) {
    ThrowConnectionError("The answer to command '" + Excerpt(text) +
                             "' could not be read: the server sent a message of " + std::to_string(oversize) +
                             " bytes, over the limit of " + std::to_string(MAX_MESSAGE_SIZE) + " bytes",
                         "E_SEND_COMMAND");
  }
  if (readError) {
    // Both errors carry the same code. The text differs by whether the link is still down or
    // another request has already made a new one.
    if (!m_fConnected) ThrowConnectionError("Failed to send command '" + Excerpt(text) + "'", "E_SEND_COMMAND");
    ThrowConnectionError("ReadError", "E_SEND_COMMAND");
  }
  // SetResult has queued the same answer for the command thread, but that queue may be behind, or
  // this may be the command thread itself, inside a handler. Taking it here means the caller need
  // not wait for the queue.
  if (effect) {
    ReachStep(ChatStep::AnswerTaken);
    effect->Take(response);
  }
  return response;
}

void CChatProtocol::ThrowImproperResponse(const std::string& text, const JSONObject& response,
                                          const std::exception& error) {
  ThrowCommandError((boost::format("Improper response for command '%s'\n'%s'\n%s") % Excerpt(text) %
                     Excerpt(response.Stringify(true)) % error.what())
                        .str(),
                    "E_IMPROPER_RESPONSE");
}

// Throws E_IMPROPER_RESPONSE when the result is no text. The optional response is filled only on
// success.
std::string CChatProtocol::WaitForTextTransaction(JSONObject& command, JSONObject* response) {
  std::string text;
  JSONObject answer = Transact(command, text);
  std::string result;
  try {
    result = static_cast<const JSONObject&>(answer)["result"].toString();
  } catch (const std::runtime_error& error) {
    ThrowImproperResponse(text, answer, error);
  }
  // Moved out last, because the error path above still needs the whole answer.
  if (response) *response = std::move(answer);
  return result;
}

// Returns the server's true or false as it is. Whether false means a refusal is decided by the
// caller, which can ask for the whole response to look at its reason.
bool CChatProtocol::WaitForBoolTransaction(JSONObject& command, JSONObject* response,
                                           const std::shared_ptr<CAnswerEffect>& effect) {
  std::string text;
  JSONObject answer = Transact(command, text, std::chrono::steady_clock::now(), effect);
  bool result = false;
  try {
    result = static_cast<const JSONObject&>(answer)["result"].toBool();
  } catch (const std::runtime_error& error) {
    ThrowImproperResponse(text, answer, error);
  }
  if (response) *response = std::move(answer);
  return result;
}

// Result true returns normally, and false with a reason object throws that reason. False without
// such an object also returns normally, and accepted runs then too.
void CChatProtocol::WaitForBooleanTransaction(JSONObject& command, std::function<void()> accepted) {
  std::shared_ptr<CAnswerEffect> effect;
  // No effect is made for an empty function, since calling one would throw std::bad_function_call.
  if (accepted) {
    effect = std::make_shared<CAnswerEffect>([accepted = std::move(accepted)](const JSONObject& answer) {
      if (BooleanAccepted(answer)) accepted();
    });
  }
  JSONObject response;
  if (WaitForBoolTransaction(command, &response, effect)) return;
  const JSONObject& reason = static_cast<const JSONObject&>(response)["reason"];
  if (reason.GetType() == JSONObject::JST_OBJ) throw CommandExceptionImpl(reason);
}

// Has to stay in step with Login, which looks at the reason first and then at the result. If the
// two differed, a login could fail and leave its sink registered, or succeed without one.
bool CChatProtocol::LoginToken(const JSONObject& answer, UserToken& token) {
  if (answer["reason"].GetType() == JSONObject::JST_OBJ) return false;
  try {
    token = answer["result"].toString();
  } catch (const std::runtime_error&) {
    return false;
  }
  return true;
}

// The counterpart of WaitForBooleanTransaction without exceptions; both must judge an answer
// alike. A result that is no boolean counts as not accepted, since the waiting caller throws for
// it.
bool CChatProtocol::BooleanAccepted(const JSONObject& answer) {
  try {
    if (answer["result"].toBool()) return true;
  } catch (const std::runtime_error&) {
    return false;
  }
  return answer["reason"].GetType() != JSONObject::JST_OBJ;
}

// Expects m_lockSinks to be held, and the pointer may be used only as long as it is: RemoveSink
// takes the same lock, after which the sink's owner may destroy it.
IUserEventSink* CChatProtocol::FindSink(const UserToken& token) {
  SinkMap::const_iterator found = m_eventSinks.find(token);
  return found == m_eventSinks.end() ? nullptr : found->second;
}

// Runs on the command thread. Nothing derived from std::exception may leave it, since it would
// pass through run() and out of the thread, ending the process.
void CChatProtocol::ProcessEvent(JSONObject event) {
  try {
    if (static_cast<const JSONObject&>(event)["values"].GetType() != JSONObject::JST_OBJ) {
      m_server.GetLogInterface().Warning("CChatProtocol::ProcessEvent - Invalid 'values' parameter: '%s'",
                                         event.Stringify(true).c_str());
      // An event with bad values is still routed, with a default object in their place, as the
      // session id alone may matter to the user.
      event["values"] = JSONObject();
    }
    RouteEvent(event);
  } catch (const std::exception& error) {
    // A field of the wrong type: the event cannot be read, the thread goes on.
    m_server.GetLogInterface().Error("CChatProtocol::ProcessEvent - Unreadable event: '%s' - '%s'",
                                     event.Stringify(true).c_str(), error.what());
  }
  ReachStep(ChatStep::EventRouted);
}

// Reads the session fields only for the events that have them. The ids are passed as pointers into
// temporary strings that last until the call returns, so a sink must copy an id it wants to keep.
void CChatProtocol::RouteEvent(const JSONObject& event) {
  const std::string command = event["command"].toString();
  const UserToken token = event["token"].toString();
  const JSONObject& values = event["values"];
  if (command == "OnConnect") {
    OnConnect(token, event["session_id"].toString().c_str(), values);
  } else if (command == "OnChangeSessionProperties") {
    OnChangeSessionProperties(token, event["session_id"].toString().c_str(), values);
  } else if (command == "OnTransfer") {
    OnTransfer(token, event["src_session_id"].toString().c_str(),
               event["target_session_id"].toString().c_str(), values);
  } else if (command == "OnDisconnect") {
    OnDisconnect(token, event["session_id"].toString().c_str(), values);
  } else if (command == "OnNewMessage") {
    OnNewMessage(token, event["session_id"].toString().c_str(), values);
  } else {
    m_server.GetLogInterface().Error("CChatProtocol::ProcessEvent - Invalid event: '%s'",
                                     event.Stringify(true).c_str());
  }
}

// The lock is held while the handler runs, so the sink cannot be removed by another thread in the
// middle of its call. Being recursive, it lets the handler remove routings itself. An event for a
// token without a sink is dropped silently.
#define CHAT_ROUTE(Name)                                                                   \
  void CChatProtocol::Name(UserToken token, const char* SessionID, const JSONObject& values) { \
    boost::lock_guard<boost::recursive_mutex> guard(m_lockSinks);                          \
    if (IUserEventSink* sink = FindSink(token)) sink->Name(SessionID, values);             \
  }

CHAT_ROUTE(OnConnect)
CHAT_ROUTE(OnDisconnect)
CHAT_ROUTE(OnNewMessage)
CHAT_ROUTE(OnChangeSessionProperties)

#undef CHAT_ROUTE

void CChatProtocol::OnTransfer(UserToken token, const char* SourceSessionID,
                               const char* TargetSessionID, const JSONObject& values) {
  // Written out because it passes two session ids; the locking is the same as in the routes above.
  boost::lock_guard<boost::recursive_mutex> guard(m_lockSinks);
  if (IUserEventSink* sink = FindSink(token)) sink->OnTransfer(SourceSessionID, TargetSessionID, values);
}

// Runs on the command thread, once for each lost link. If the handler of the first token removes
// the second user, FindSink gives null for that token and it is skipped.
void CChatProtocol::OnServerDisconnected() {
  boost::lock_guard<boost::recursive_mutex> guard(m_lockSinks);
  std::vector<UserToken> tokens;
  for (const auto& entry : m_eventSinks) tokens.push_back(entry.first);
  // A sink's handler may end another user's life, which removes that
  // user's routing: look each token up again rather than iterate the map.
  for (const UserToken& token : tokens) {
    if (IUserEventSink* sink = FindSink(token)) sink->OnServerDisconnected();
  }
  // Posted after the sinks have been told, and also when none is registered.
  JSONObject notice = JSONObject::MakeObject();
  notice["message"] = "OnServerDisconnected";
  notice["session_id"] = "*";
  m_server.GetEventProcessor().PostEvent(new CProtocolEvent(notice));
}

}  // namespace ChatClient
