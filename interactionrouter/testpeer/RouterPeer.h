// A router node of one cluster id for tests: a real NNetwork server on a free
// loopback port that records every greeting and every request (with the
// time-out the request carried) and answers each request by script, keyed by
// the request's "command" ("" for requests without one or that are not JSON):
// a reply text (any bytes, JSON or not), silence, or by default {"result": "OK"}.
// It can also greet a proxy as a router node does and send it commands,
// waiting for the reply or not.
#pragma once

#include "Network.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace IRTest {

struct CRecordedRequest {
  std::string command;  // "" when the request has none
  std::string text;     // the request exactly as it arrived
  int timeout = 0;      // seconds left at arrival, -1 when the sender waits for ever
};

class CRouterPeer {
public:
  explicit CRouterPeer(const std::string& clusterId);
  ~CRouterPeer();
  CRouterPeer(const CRouterPeer&) = delete;
  CRouterPeer& operator=(const CRouterPeer&) = delete;

  uint16_t Port() const { return m_port; }
  std::string Address() const;  // "127.0.0.1:<port>"

  void SetReply(const std::string& command, const std::string& replyText);
  void SetSilence(const std::string& command);
  void ClearScript(const std::string& command);

  // Waits for what a test expects to come: long enough for a loaded machine,
  // and over at once when it comes.
  static constexpr int kWaitMs = 30000;

  // Requests of one command in arrival order ("*" for all), once at least
  // `atLeast` of them arrived or `waitMs` passed.
  std::vector<CRecordedRequest> Received(const std::string& command, std::size_t atLeast = 0,
                                         int waitMs = kWaitMs) const;
  std::vector<std::string> Greetings(std::size_t atLeast = 0, int waitMs = kWaitMs) const;
  void Forget();  // drops what was recorded so far

  // Proxy side: greets the proxy at `address` with this node's greeting
  // (node type "IR") through a client of the same cluster id, and waits up
  // to kWaitMs for it to connect; false when it does not.
  bool GreetProxy(const std::string& address);
  NNetwork::UserReply SendToProxy(const std::string& request, int timeout);
  // Sends without waiting, to a proxy offering `capability` ("" for any); the
  // replies are kept in arrival order.
  void PostToProxy(const std::string& capability, const std::string& request, int timeout);
  std::vector<NNetwork::UserReply> Answers(std::size_t atLeast = 0, int waitMs = kWaitMs) const;

private:
  void OnRequest(const std::string& request, const NNetwork::ReplyFunction& reply,
                 const NNetwork::RemainingTimeFunction& remaining);
  void OnGreeting(const std::string& greeting);

  struct CScript {
    bool silent = false;
    std::string reply;
  };

  const std::string m_clusterId;
  uint16_t m_port = 0;
  mutable std::mutex m_mutex;  // guards the script and the records
  mutable std::condition_variable m_recorded;
  std::map<std::string, CScript> m_scripts;
  std::vector<CRecordedRequest> m_requests;
  std::vector<std::string> m_greetings;
  std::vector<NNetwork::UserReply> m_answers;  // replies to PostToProxy
  std::vector<NNetwork::ReplyFunction> m_unanswered;  // silenced requests, kept open
  std::unique_ptr<NNetwork::CClient> m_proxyClient;
  std::unique_ptr<NNetwork::CServer> m_server;  // last: stopped first
};

}  // namespace IRTest
