/*
 * Plays the chat server for tests: it listens on the loopback interface, reads length-prefixed
 * JSON frames, records them and answers from scripts or defaults. One thread accepts, each
 * connection has its own reader thread, and delayed replies get a thread apiece. Tests can also
 * push events, raw bytes or a disconnect to the newest connection. m_lock guards the scripts, the
 * recorded requests and the lists of connections and delayed threads, while a connection's
 * writeLock guards its socket against being closed during use.
 */
#include "ChatPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace ChatTest {

// Writes the least significant byte first whatever the host's byte order: 300 is 0x12c and becomes
// 2c 01 00 00. Serve decodes the same layout.
std::string FrameHeader(uint32_t length) {
  std::string header(4, '\0');
  for (int i = 0; i < 4; ++i) header[i] = static_cast<char>((length >> (8 * i)) & 0xff);
  return header;
}

// The length counts bytes of text and leaves out the header, so "{}" travels as six bytes,
// starting with 02 00 00 00.
std::string Frame(const std::string& text) {
  return FrameHeader(static_cast<uint32_t>(text.size())) + text;
}

// Leaves out action and transaction_id; Answer adds them when it knows the request.
PeerReply PeerReply::Result(const JSONObject& result) {
  PeerReply reply;
  reply.response = JSONObject::MakeObject();
  reply.response["result"] = result;
  return reply;
}

// A refusal is still a normal response, with result false and the reason beside it.
PeerReply PeerReply::Refuse(const JSONObject& reason) {
  PeerReply reply = Result(JSONObject(false));
  reply.response["reason"] = reason;
  return reply;
}

// Leaves the request unanswered but the connection open, unlike CloseLink, which makes Answer shut
// the connection down.
PeerReply PeerReply::Silence() {
  PeerReply reply;
  reply.kind = Silent;
  return reply;
}

PeerReply PeerReply::CloseLink() {
  PeerReply reply;
  reply.kind = Close;
  return reply;
}

CChatPeer::CChatPeer(uint16_t port) {
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t size = sizeof address;
  const int reuse = 1;  // a fixed port given by hand can be taken again at once
  // The chain stops at the first call that fails, so errno belongs to that call. With port 0 the
  // system picks a free port, and getsockname writes it back into address.
  if (m_listener < 0 || ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
      ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_listener, 64) != 0 ||
      ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // Saved before close, which may change errno. The socket has to be closed here because no
    // destructor runs for an object whose constructor throws.
    const std::string reason = std::strerror(errno);
    if (m_listener >= 0) ::close(m_listener);
    throw std::runtime_error("chat peer cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + reason);
  }
  m_port = ntohs(address.sin_port);
  // Started last, when the listener and port are set; a later exception would destroy a running
  // thread object and end the process.
  m_acceptor = std::thread(&CChatPeer::Accept, this);
}

CChatPeer::~CChatPeer() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Set under the lock that Accept holds while adding a connection: one accepted from now on is
    // closed at once and not left with a reader nobody joins.
    m_stopping = true;
  }
  ::shutdown(m_listener, SHUT_RDWR);
  // The shutdown wakes the blocked accept. The listener is closed only after this join, so its
  // number cannot be reused while Accept still uses it.
  m_acceptor.join();
  ::close(m_listener);
  // No connection is added any more; once their readers are gone nothing
  // schedules a late reply either.
  for (auto& connection : m_connections) {
    {
      // This lock must be gone before the join below, because Serve takes it on its way out and
      // the two would wait for each other.
      std::lock_guard<std::mutex> guard(connection->writeLock);
      if (connection->open) ::shutdown(connection->socket, SHUT_RDWR);
    }
    connection->reader.join();
  }
  // Sleeping threads are not woken, so destruction can take as long as the longest delay left;
  // their Write then finds the connection closed and returns false.
  for (std::thread& thread : m_delayed) thread.join();
}

std::string CChatPeer::Config() const {
  return "{\"Server\": \"127.0.0.1\", \"Port\": " + std::to_string(m_port) + "}";
}

void CChatPeer::SetScript(const std::string& command, Script script) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_scripts[command] = std::move(script);
}

void CChatPeer::SetReply(const std::string& command, const PeerReply& reply) {
  SetScript(command, [reply](const JSONObject&) { return reply; });
}

void CChatPeer::ClearScript(const std::string& command) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_scripts.erase(command);
}

std::vector<JSONObject> CChatPeer::Received() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_received;
}

std::vector<JSONObject> CChatPeer::Received(const std::string& command) const {
  std::vector<JSONObject> matching;
  for (const JSONObject& request : Received())
    if (request["command"].toString() == command) matching.push_back(request);
  return matching;
}

// Counts from the whole record, not from the time of the call: with two matching requests already
// there, waiting for two returns at once and waiting for three needs one more. An empty command
// matches any request, and a timeout gives false.
bool CChatPeer::WaitForRequests(size_t count, const std::string& command,
                                std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_changed.wait_for(guard, timeout, [&] {
    size_t seen = 0;
    for (const JSONObject& request : m_received)
      if (command.empty() || request["command"].toString() == command) ++seen;
    return seen >= count;
  });
}

// Serve does not take its connection off the list when it ends, so closed connections count too
// and a reconnect shows as 2.
size_t CChatPeer::Connections() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_connections.size();
}

std::shared_ptr<CChatPeer::Connection> CChatPeer::Newest() const {
  // The client may be connected before the accepting thread has caught up.
  std::unique_lock<std::mutex> guard(m_lock);
  m_changed.wait_for(guard, std::chrono::seconds(30), [this] { return !m_connections.empty(); });
  return m_connections.empty() ? nullptr : m_connections.back();
}

// The lock is held for the whole buffer so that frames from different threads cannot mix. With
// split each byte gets its own send, which lets a test exercise a client that receives frames in
// pieces.
bool CChatPeer::Write(Connection& connection, const std::string& bytes, bool split) {
  std::lock_guard<std::mutex> guard(connection.writeLock);
  if (!connection.open) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t chunk = split ? 1 : bytes.size() - done;
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE could
    // end the test process. send may also take less than offered, hence the loop.
    const ssize_t written = ::send(connection.socket, bytes.data() + done, chunk, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

// The bytes go out without a header being added, so a test can send broken or partial frames.
bool CChatPeer::SendRaw(const std::string& bytes, bool split) {
  std::shared_ptr<Connection> connection = Newest();
  return connection && Write(*connection, bytes, split);
}

bool CChatPeer::SendMessage(const JSONObject& message) { return SendRaw(Frame(message.Stringify())); }

bool CChatPeer::SendEvent(const std::string& name, const std::string& token, const std::string& sessionId,
                          const JSONObject& values) {
  JSONObject event = JSONObject::MakeObject();
  event["action"] = "event";
  event["command"] = name;
  event["token"] = token;
  event["session_id"] = sessionId;
  event["values"] = values;
  return SendMessage(event);
}

// Sends a response on the test's own initiative, for instance a late one to a request that was met
// with Silence.
bool CChatPeer::SendResponse(int64_t transactionId, const JSONObject& result) {
  JSONObject response = JSONObject::MakeObject();
  response["action"] = "response";
  response["transaction_id"] = transactionId;
  response["result"] = result;
  return SendMessage(response);
}

void CChatPeer::CloseConnection() {
  std::shared_ptr<Connection> connection = Newest();
  if (!connection) return;
  std::lock_guard<std::mutex> guard(connection->writeLock);
  // Shut down but not closed: this wakes the reader in recv, and Serve alone closes the socket.
  if (connection->open) ::shutdown(connection->socket, SHUT_RDWR);
}

void CChatPeer::Accept() {
  for (;;) {
    const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      // An interrupted call or a client that gave up early is no reason to stop; other errors,
      // including the one the destructor's shutdown causes, end the thread.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // Without TCP_NODELAY the system could gather the single bytes of a split write into larger
    // segments.
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto connection = std::make_shared<Connection>();
    connection->socket = socket;
    // Kept until the connection is listed. Its reader needs the same lock to record a request, so
    // no request is recorded or answered before Newest can find the connection.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stopping) {
      ::close(socket);
      return;
    }
    connection->reader = std::thread(&CChatPeer::Serve, this, connection);
    m_connections.push_back(connection);
    m_changed.notify_all();
  }
}

void CChatPeer::Serve(std::shared_ptr<Connection> connection) {
  std::string buffer;
  char chunk[64 * 1024];
  for (;;) {
    // One recv can bring several frames or part of one, so complete frames are taken off the front
    // until too little is left.
    while (buffer.size() >= 4) {
      // Read as unsigned, since a plain char of 0x80 or more could be sign-extended and spoil the
      // length.
      const unsigned char* header = reinterpret_cast<const unsigned char*>(buffer.data());
      const size_t length = size_t(header[0]) | size_t(header[1]) << 8 | size_t(header[2]) << 16 |
                            size_t(header[3]) << 24;
      // With a length of 5 and three bytes of text so far, the buffer holds 7 of 9 bytes and is
      // kept until recv adds the rest.
      if (buffer.size() < 4 + length) break;
      JSONObject request;
      try {
        request = JSONObject::StaticParse(buffer.substr(4, length));
      } catch (const std::exception&) {
        request = JSONObject(buffer.substr(4, length));  // kept as the text it was
      }
      buffer.erase(0, 4 + length);
      {
        // Recorded before the answer goes out, so a test that has its reply finds the request in
        // Received. The lock ends with this block because Answer takes it again and std::mutex is
        // not recursive.
        std::lock_guard<std::mutex> guard(m_lock);
        m_received.push_back(request);
        m_changed.notify_all();
      }
      Answer(connection, request);
    }
    const ssize_t received = ::recv(connection->socket, chunk, sizeof chunk, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) break;
    buffer.append(chunk, static_cast<size_t>(received));
  }
  // Closing and clearing open happen together under the write lock, so a writer never uses a
  // socket number that is already closed.
  std::lock_guard<std::mutex> guard(connection->writeLock);
  connection->open = false;
  ::close(connection->socket);
}

// Lets a test script just the commands it cares about. A login by "u1" gets the token "token-u1",
// the list queries get the text "[]", and other commands get true.
PeerReply CChatPeer::DefaultReply(const JSONObject& request) const {
  const std::string command = request["command"].toString();
  if (command == "loginuser") return PeerReply::Result(JSONObject("token-" + request["user_id"].toString()));
  if (command == "getusers" || command == "getsessions" || command == "getusersinsession" ||
      command == "gettextfromsession")
    return PeerReply::Result(JSONObject("[]"));
  return PeerReply::Result(JSONObject(true));
}

void CChatPeer::Answer(const std::shared_ptr<Connection>& connection, const JSONObject& request) {
  // Text that was not JSON, and messages other than requests, stay in the record but get no reply.
  if (request.GetType() != JSONObject::JST_OBJ || request["action"].toString() != "request") return;
  // Copied out and called without m_lock, so a script may itself call SetScript or Received
  // without blocking on it.
  Script script;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_scripts.find(request["command"].toString());
    if (found != m_scripts.end()) script = found->second;
  }
  PeerReply reply = script ? script(request) : DefaultReply(request);
  if (reply.kind == PeerReply::Silent) return;
  if (reply.kind == PeerReply::Close) {
    std::lock_guard<std::mutex> guard(connection->writeLock);
    if (connection->open) ::shutdown(connection->socket, SHUT_RDWR);
    return;
  }
  // Only absent members are filled in, so a script can send a wrong transaction_id or action on
  // purpose.
  if (!reply.response.Exists("action")) reply.response["action"] = "response";
  if (!reply.response.Exists("transaction_id")) reply.response["transaction_id"] = request["transaction_id"];
  std::string frames;
  // Repeats and follow-up messages are joined into one write: two copies and one message in then
  // give three frames in a row, with nothing from another thread between them.
  for (int copy = 0; copy < reply.copies; ++copy) frames += Frame(reply.response.Stringify());
  for (const JSONObject& message : reply.then) frames += Frame(message.Stringify());
  if (reply.delay.count() == 0) {
    Write(*connection, frames);
    return;
  }
  // Readers of several connections may add threads at once. The new thread owns copies of the
  // frames and the connection pointer, and this reader goes on meanwhile, so a later request can
  // be answered before this one.
  std::lock_guard<std::mutex> guard(m_lock);
  m_delayed.emplace_back([connection, frames, delay = reply.delay] {
    std::this_thread::sleep_for(delay);
    Write(*connection, frames);
  });
}

}  // namespace ChatTest
