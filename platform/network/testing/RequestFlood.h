// A client that sends requests without waiting for their replies, played over
// plain sockets from the wire layout of PROTOCOL.md: one thread sends while
// another reads the replies, so a server that stops reading holds the sender
// in the kernel's buffers, never the test.
#pragma once

#include "RawNode.h"

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <string>

class CRequestFlood {
public:
  // Connects to a server of the cluster and has its Hello welcomed.
  CRequestFlood(uint16_t port, const std::string& cluster) {
    m_welcomed = m_node.Connect(port) &&
                 m_node.Write(CRawNode::Hello, std::string(1, '\x01') + CRawNode::Text16(cluster)) &&
                 m_node.Read().type == CRawNode::WelcomeType;
  }
  bool Welcomed() const { return m_welcomed; }

  // Sends requests 0 to count - 1 from a thread of its own, request n
  // carrying text(n) with no time-out.
  void Send(std::size_t count, std::function<std::string(std::size_t)> text) {
    m_sent = std::async(std::launch::async, [this, count, text] {
      for (std::size_t n = 0; n < count; ++n)
        if (!m_node.Write(CRawNode::RequestType, Id(n) + CRawNode::BigEndian(0xFFFFFFFF, 4) +
                                                     CRawNode::Text16("") + text(n)))
          return false;
      return true;
    });
  }
  // Whether every request went out; rethrows when the server took nothing for 30 seconds.
  bool Sent() { return m_sent.get(); }

  // Reads count replies, each within the time, by request number; fewer when
  // the connection ends, another frame comes, or a reply is late.
  std::map<std::size_t, std::string> Replies(std::size_t count, int milliseconds = 30000) {
    std::map<std::size_t, std::string> replies;
    for (std::size_t n = 0; n < count; ++n) {
      CRawNode::Frame frame = m_node.Read(milliseconds);
      if (frame.type != CRawNode::ReplyType || frame.body.size() < 8) break;
      std::size_t number = 0;
      for (int i = 0; i < 8; ++i) number = (number << 8) | static_cast<unsigned char>(frame.body[i]);
      replies.emplace(number, frame.body.substr(8));
    }
    return replies;
  }

  static std::string Id(std::size_t n) {
    return CRawNode::BigEndian(static_cast<uint32_t>(static_cast<uint64_t>(n) >> 32), 4) +
           CRawNode::BigEndian(static_cast<uint32_t>(n), 4);
  }

private:
  CRawNode m_node;
  bool m_welcomed = false;
  std::future<bool> m_sent;
};
