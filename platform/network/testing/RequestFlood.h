// A client that sends requests without waiting for their replies, played over
// plain sockets from the wire layout of PROTOCOL.md: one thread sends while
// the test reads, so a server that stops reading holds the sender in the
// kernel's buffers, never the test. The server's Pings, which it sends while
// it reads nothing, are counted and left unanswered: a Pong written from the
// reading thread could cut into a request being sent.
#pragma once

#include "RawNode.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>

class CRequestFlood {
public:
  // Connects to a server of the cluster and has its Hello welcomed, waiting
  // up to milliseconds for the Welcome.
  CRequestFlood(uint16_t port, const std::string& cluster, int milliseconds = 30000) {
    m_greeted = m_node.Connect(port) &&
                m_node.Write(CRawNode::Hello, std::string(1, '\x01') + CRawNode::Text16(cluster));
    WaitWelcome(milliseconds);
  }
  bool Welcomed() const { return m_welcomed; }
  // Waits up to milliseconds more for the Welcome; whether it came.
  bool WaitWelcome(int milliseconds) {
    if (m_greeted && !m_welcomed) m_welcomed = m_node.Read(milliseconds).type == CRawNode::WelcomeType;
    return m_welcomed;
  }

  // Sends requests first to first + count - 1 from a thread of its own,
  // request n carrying text(n) with no time-out; once Sent, it may send more.
  void Send(std::size_t count, std::function<std::string(std::size_t)> text, std::size_t first = 0) {
    m_sending = true;
    m_sent = std::async(std::launch::async, [this, count, text, first] {
      bool all = true;
      for (std::size_t n = first; n < first + count && all; ++n)
        all = m_node.Write(CRawNode::RequestType,
                           Id(n) + CRawNode::BigEndian(0xFFFFFFFF, 4) + CRawNode::Text16("") + text(n));
      m_sending = false;
      return all;
    });
  }
  // Whether every request went out; rethrows when the server took nothing for 30 seconds.
  bool Sent() { return m_sent.get(); }
  // Whether the sending thread still has requests to send.
  bool Sending() const { return m_sending; }
  // Waits until the sending thread is done, or has handed nothing to the
  // socket for quietMs: the server reads no more and the kernel's buffers
  // are full.
  void WaitSentOrBlocked(int quietMs = 1000) {
    std::size_t seen = m_node.SentBytes();
    auto quietSince = std::chrono::steady_clock::now();
    while (m_sending && std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(quietMs)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (m_node.SentBytes() == seen) continue;
      seen = m_node.SentBytes();
      quietSince = std::chrono::steady_clock::now();
    }
  }

  // Reads until the server Pings, keeping the replies that come first;
  // false when the connection ends or nothing comes in time.
  bool WaitPing(int milliseconds = 30000) {
    const std::size_t before = m_pings;
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (m_pings == before)
      if (!ReadOne(Left(due))) return false;
    return true;
  }
  std::size_t Pings() const { return m_pings; }

  // Reads until count replies came, each within the time of the one before
  // (Pings meanwhile do not count), by request number; fewer when the
  // connection ends, another frame comes, or a reply is late.
  std::map<std::size_t, std::string> Replies(std::size_t count, int milliseconds = 30000) {
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (m_replies.size() < count) {
      const std::size_t before = m_replies.size();
      if (!ReadOne(Left(due))) break;
      if (m_replies.size() > before) due = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    }
    return m_replies;
  }

  static std::string Id(std::size_t n) {
    return CRawNode::BigEndian(static_cast<uint32_t>(static_cast<uint64_t>(n) >> 32), 4) +
           CRawNode::BigEndian(static_cast<uint32_t>(n), 4);
  }

private:
  static int Left(std::chrono::steady_clock::time_point due) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
  }
  // One frame: a Ping counted, a Reply kept; false for anything else.
  bool ReadOne(int milliseconds) {
    CRawNode::Frame frame = m_node.Read(milliseconds);
    if (frame.type == CRawNode::Ping) {
      ++m_pings;
      return true;
    }
    if (frame.type != CRawNode::ReplyType || frame.body.size() < 8) return false;
    std::size_t number = 0;
    for (int i = 0; i < 8; ++i) number = (number << 8) | static_cast<unsigned char>(frame.body[i]);
    m_replies.emplace(number, frame.body.substr(8));
    return true;
  }

  CRawNode m_node;
  bool m_greeted = false;
  bool m_welcomed = false;
  std::atomic<bool> m_sending{false};
  std::future<bool> m_sent;
  std::size_t m_pings = 0;
  std::map<std::size_t, std::string> m_replies;
};
