// An in-process chat server for tests: listens on 127.0.0.1 (the given port,
// or an ephemeral one), speaks the frame protocol, answers each request with a
// scripted or default reply, records what it received, pushes events, and can
// misbehave on purpose (silence, late or duplicate replies, split, coalesced,
// oversize or garbage frames, closing the link with requests pending), and
// write messages right behind a reply in the same write.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "JSONObject.h"

namespace ChatTest {

// The bytes of one frame: 4-byte little-endian length, then the text.
std::string Frame(const std::string& text);
// A frame header announcing `length`, followed by `body` whatever its size.
std::string FrameHeader(uint32_t length);

// What the peer does with one request.
struct PeerReply {
  enum Kind { Answer, Silent, Close };
  Kind kind = Answer;
  JSONObject response;  // "action" and "transaction_id" are added when absent
  int copies = 1;       // more than one: duplicate responses
  std::vector<JSONObject> then;  // messages written right behind the response, in the same write
  std::chrono::milliseconds delay{0};

  static PeerReply Result(const JSONObject& result);
  static PeerReply Refuse(const JSONObject& reason);  // "result": false with a reason
  static PeerReply Silence();
  static PeerReply CloseLink();
};

class CChatPeer {
public:
  typedef std::function<PeerReply(const JSONObject& request)> Script;

  explicit CChatPeer(uint16_t port = 0);
  ~CChatPeer();
  CChatPeer(const CChatPeer&) = delete;
  CChatPeer& operator=(const CChatPeer&) = delete;

  uint16_t Port() const { return m_port; }
  // A configuration text for ChatClient::CreateServer pointing at this peer.
  std::string Config() const;

  // What the peer answers a request with when no script is set for it.
  PeerReply DefaultReply(const JSONObject& request) const;
  // Replaces the default reply for one command.
  void SetScript(const std::string& command, Script script);
  void SetReply(const std::string& command, const PeerReply& reply);
  void ClearScript(const std::string& command);  // back to the default reply

  std::vector<JSONObject> Received() const;
  std::vector<JSONObject> Received(const std::string& command) const;
  // Waits until `count` requests of `command` (any command when empty) came.
  bool WaitForRequests(size_t count, const std::string& command = "",
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  size_t Connections() const;

  // Writes to the newest connection (waiting for the first one to be
  // accepted); false when there is none open.
  bool SendMessage(const JSONObject& message);
  bool SendEvent(const std::string& name, const std::string& token, const std::string& sessionId,
                 const JSONObject& values);
  bool SendResponse(int64_t transactionId, const JSONObject& result);
  // Raw bytes; `split` writes them one byte at a time.
  bool SendRaw(const std::string& bytes, bool split = false);
  // Closes the newest connection; the peer keeps accepting new ones.
  void CloseConnection();

private:
  struct Connection {
    int socket = -1;
    bool open = true;
    std::mutex writeLock;  // whole frames; guards socket use against close
    std::thread reader;
  };

  void Accept();
  void Serve(std::shared_ptr<Connection> connection);
  void Answer(const std::shared_ptr<Connection>& connection, const JSONObject& request);
  static bool Write(Connection& connection, const std::string& bytes, bool split = false);
  std::shared_ptr<Connection> Newest() const;

  int m_listener = -1;
  uint16_t m_port = 0;
  std::thread m_acceptor;

  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  bool m_stopping = false;
  std::vector<std::shared_ptr<Connection>> m_connections;
  std::vector<JSONObject> m_received;
  std::map<std::string, Script> m_scripts;
  std::vector<std::thread> m_delayed;
};

}  // namespace ChatTest
