// A server node played step by step by a test over plain sockets, from the
// wire layout of PROTOCOL.md and none of the library's code, so that a test
// sees what the client really puts on the wire and when. Every call blocks
// the test thread; a node that is never told to accept leaves connections in
// the listen queue, as a node that hangs would. Connect plays a client
// instead, towards a server of the library.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

class CRawNode {
public:
  struct Frame {
    int type = -1;  // -1: the connection ended, or nothing came in time
    std::string body;
  };

  CRawNode() {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 8) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("raw node: cannot listen");
    }
    m_port = ntohs(address.sin_port);
  }
  ~CRawNode() {
    Drop();
    close(m_listener);
  }
  CRawNode(const CRawNode&) = delete;
  CRawNode& operator=(const CRawNode&) = delete;

  std::string Port() const { return std::to_string(m_port); }

  // Takes the next connection (dropping the current one); false when none
  // came within the time (by default long enough for a loaded machine).
  bool Accept(int milliseconds = 30000) {
    Drop();
    if (!Readable(m_listener, milliseconds)) return false;
    m_connection = accept(m_listener, nullptr, nullptr);
    return m_connection >= 0;
  }
  // Takes a connection to a loopback port in place of the current one.
  bool Connect(uint16_t port) {
    Drop();
    m_connection = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return m_connection >= 0 &&
           connect(m_connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  void Drop() {
    if (m_connection >= 0) close(m_connection);
    m_connection = -1;
  }

  Frame Read(int milliseconds = 30000) {
    Frame frame;
    std::string header;
    if (!ReadBytes(5, header, milliseconds)) return frame;
    const uint32_t length = U32At(header, 0);
    if (!ReadBytes(length, frame.body, milliseconds)) return frame;
    frame.type = static_cast<unsigned char>(header[4]);
    return frame;
  }
  // Reads frames until one of the type comes (answering Pings on the way).
  Frame ReadType(int type, int milliseconds = 30000) {
    for (;;) {
      Frame frame = Read(milliseconds);
      if (frame.type == Ping) {
        Write(Pong, "");
        continue;
      }
      if (frame.type != type) return Frame();
      return frame;
    }
  }
  // False once the connection failed (the other side dropped it).
  bool Write(int type, const std::string& body) { return Send(FrameBytes(type, body)); }
  static std::string FrameBytes(int type, const std::string& body) {
    return BigEndian(static_cast<uint32_t>(body.size()), 4) + static_cast<char>(type) + body;
  }
  // Sends bytes as they are; a peer that takes nothing for the time throws.
  bool Send(const std::string& bytes, int milliseconds = 30000) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      pollfd writable{m_connection, POLLOUT, 0};
      if (poll(&writable, 1, milliseconds) != 1) throw std::runtime_error("raw node: the peer stopped reading");
      ssize_t n = send(m_connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
      m_sentBytes += static_cast<std::size_t>(n);
    }
    return true;
  }
  // What Send has handed to the socket so far, for a thread watching another send.
  std::size_t SentBytes() const { return m_sentBytes.load(); }
  // Text16 of PROTOCOL.md.
  static std::string Text16(const std::string& text) {
    return BigEndian(static_cast<uint32_t>(text.size()), 2) + text;
  }

  // The greeting's cluster id, after the version byte.
  static std::string HelloCluster(const Frame& hello) {
    return hello.body.size() < 3 ? std::string() : hello.body.substr(3, U16At(hello.body, 1));
  }
  void Welcome() { Write(WelcomeType, BigEndian(0, 4)); }
  // A Request's id, time-out and text; answered with Reply.
  struct Request {
    std::string id;  // the 8 bytes as they came
    uint32_t timeout = 0;
    std::string text;
  };
  static Request ParseRequest(const Frame& frame) {
    Request request;
    if (frame.body.size() < 14) return request;
    request.id = frame.body.substr(0, 8);
    request.timeout = U32At(frame.body, 8);
    request.text = frame.body.substr(14 + U16At(frame.body, 12));
    return request;
  }
  void Reply(const Request& request, const std::string& text) { Write(ReplyType, request.id + text); }

  static constexpr int Hello = 1, WelcomeType = 2, RefuseType = 3, RequestType = 4, ReplyType = 5,
                       Ping = 7, Pong = 8, SiblingType = 9;
  static std::string BigEndian(uint32_t value, int bytes) {
    std::string text;
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) text += static_cast<char>((value >> shift) & 0xFF);
    return text;
  }

private:
  static bool Readable(int fd, int milliseconds) {
    pollfd watched{fd, POLLIN, 0};
    return poll(&watched, 1, milliseconds) == 1;
  }
  bool ReadBytes(std::size_t count, std::string& into, int milliseconds) {
    into.clear();
    char buffer[4096];
    while (into.size() < count) {
      if (m_connection < 0 || !Readable(m_connection, milliseconds)) return false;
      std::size_t want = std::min(sizeof buffer, count - into.size());
      ssize_t n = recv(m_connection, buffer, want, 0);
      if (n <= 0) return false;
      into.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  static uint32_t U32At(const std::string& bytes, std::size_t at) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
  }
  static uint16_t U16At(const std::string& bytes, std::size_t at) {
    return static_cast<uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                 static_cast<unsigned char>(bytes[at + 1]));
  }

  int m_listener = -1;
  int m_connection = -1;
  uint16_t m_port = 0;
  std::atomic<std::size_t> m_sentBytes{0};
};
