// A service node of any cluster for tests: an NNetwork::CServer on a free
// loopback port that reads each request of the service-call convention,
// records it, and answers as scripted per command. Unscripted commands get
// {"result": "OK"}. Replies may be delayed without holding a server thread,
// so a peer can keep a thousand calls waiting at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Network.h"
#include "ServiceCall.h"

namespace NServiceCall {

struct PeerScript {
  enum Kind { Reply, Silence };
  Kind kind = Reply;
  std::string text;  // the reply as sent, any bytes
  std::chrono::milliseconds delay{0};

  static PeerScript Answer(const std::string& text) { return {Reply, text, {}}; }
  static PeerScript Error(const std::string& result, const std::string& reason) {
    return Answer(MakeErrorReply(result, reason).Stringify());
  }
  static PeerScript Garbage() { return {Reply, "{\"result\": \"OK\", ", {}}; }
  static PeerScript Quiet() { return {Silence, "", {}}; }
  PeerScript After(std::chrono::milliseconds wait) const {
    PeerScript delayed = *this;
    delayed.delay = wait;
    return delayed;
  }
};

class CServicePeer {
public:
  explicit CServicePeer(const std::string& clusterID);
  ~CServicePeer();
  CServicePeer(const CServicePeer&) = delete;
  CServicePeer& operator=(const CServicePeer&) = delete;

  // Closes the port and every connection: requests still waiting fail.
  void Stop() { m_server->StopService(); }

  uint16_t Port() const { return m_port; }
  std::string PortText() const { return std::to_string(m_port); }

  void SetScript(const std::string& command, const PeerScript& script);
  void ClearScript(const std::string& command);
  // The requests of that command so far, oldest first.
  std::vector<Request> Received(const std::string& command);
  std::size_t ReceivedCount();

private:
  struct Due {
    NNetwork::ReplyFunction reply;
    std::string text;
  };

  void Answer(const std::string& text, const NNetwork::ReplyFunction& reply);
  void SendDueReplies();

  const uint16_t m_port;
  std::unique_ptr<NNetwork::CServer> m_server;

  std::mutex m_mutex;
  std::map<std::string, PeerScript> m_scripts;
  std::vector<Request> m_received;

  std::mutex m_dueMutex;
  std::condition_variable m_dueChanged;
  std::multimap<std::chrono::steady_clock::time_point, Due> m_due;
  bool m_stopping = false;
  std::thread m_replier;
};

}  // namespace NServiceCall
