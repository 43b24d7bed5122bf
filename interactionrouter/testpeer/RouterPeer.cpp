/*
 * Runs a scriptable server node on loopback and keeps what arrives for a test to query. The
 * server's callbacks append to the records under m_mutex and wake m_recorded; the query methods
 * wait on that one condition until enough entries exist or the time is up, then return copies. The
 * outgoing half has its own client, which GreetProxy creates and SendToProxy and PostToProxy use,
 * so greeting comes first. Replies to posts join the same locked records.
 */
#include "RouterPeer.h"

#include "IRProtocol.h"
#include "testing/FreeLoopbackPort.h"

#include <chrono>
#include <thread>

namespace IRTest {

namespace {
const char kLoopback[] = "127.0.0.1";

// The request's "command" text, or "" when it has none or is not JSON.
std::string CommandOf(const std::string& request) {
  try {
    const JSONObject parsed = JSONObject::StaticParse(request);
    // A command that is not a text, as in {"command":5}, counts as none, so such a request shares
    // the "" script with garbage.
    const JSONObject& command = parsed["command"];
    return command.GetType() == JSONObject::JST_STRING ? command.GetText() : std::string();
  } catch (const std::exception&) {
    return std::string();
  }
}
}  // namespace

CRouterPeer::CRouterPeer(const std::string& clusterId) : m_clusterId(clusterId) {
  // The port may be taken between picking and binding it; pick again then.
  for (int attempt = 0;; ++attempt) {
    m_port = FreeLoopbackPort();
    // The callbacks use the mutex and the records, which are constructed before this body runs, so
    // a request may arrive before the constructor has returned.
    m_server = std::make_unique<NNetwork::CServer>(
        clusterId, m_port,
        [this](const std::string& request, const std::string&, const NNetwork::ReplyFunction& reply,
               const NNetwork::RemainingTimeFunction& remaining) { OnRequest(request, reply, remaining); },
        [this](const std::string& greeting) { OnGreeting(greeting); }, nullptr);
    try {
      m_server->Start();
      return;
    } catch (const std::exception&) {
      // Attempts 0 to 20 make 21 tries; the last failure goes to the caller.
      if (attempt == 20) throw;
    }
  }
}

CRouterPeer::~CRouterPeer() {
  // Both ends are shut down here, while the mutex and records that their callbacks touch still
  // exist.
  m_server->StopService();
  m_proxyClient.reset();
}

std::string CRouterPeer::Address() const { return std::string(kLoopback) + ":" + std::to_string(m_port); }

void CRouterPeer::SetReply(const std::string& command, const std::string& replyText) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Replaces an earlier script for the command, silence included.
  m_scripts[command] = CScript{false, replyText};
}

void CRouterPeer::SetSilence(const std::string& command) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_scripts[command] = CScript{true, std::string()};
}

void CRouterPeer::ClearScript(const std::string& command) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_scripts.erase(command);
}

std::vector<CRecordedRequest> CRouterPeer::Received(const std::string& command, std::size_t atLeast,
                                                    int waitMs) const {
  // Reads m_requests, so it needs m_mutex held; wait_for holds it whenever it tests the predicate.
  auto matching = [&] {
    std::vector<CRecordedRequest> found;
    for (const CRecordedRequest& request : m_requests)
      if (command == "*" || request.command == command) found.push_back(request);
    return found;
  };
  std::unique_lock<std::mutex> lock(m_mutex);
  // The predicate is tested before sleeping, so atLeast 0 returns at once. After a time-out the
  // result can be shorter than atLeast.
  m_recorded.wait_for(lock, std::chrono::milliseconds(waitMs),
                      [&] { return matching().size() >= atLeast; });
  return matching();
}

std::vector<std::string> CRouterPeer::Greetings(std::size_t atLeast, int waitMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_recorded.wait_for(lock, std::chrono::milliseconds(waitMs),
                      [&] { return m_greetings.size() >= atLeast; });
  return m_greetings;
}

std::vector<NNetwork::UserReply> CRouterPeer::Answers(std::size_t atLeast, int waitMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_recorded.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return m_answers.size() >= atLeast; });
  return m_answers;
}

void CRouterPeer::Forget() {
  // Scripts and the reply functions of silenced requests survive this; only the records go.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_requests.clear();
  m_greetings.clear();
  m_answers.clear();
}

void CRouterPeer::OnRequest(const std::string& request, const NNetwork::ReplyFunction& reply,
                            const NNetwork::RemainingTimeFunction& remaining) {
  // The remaining time is read before locking, so a wait for the mutex does not shorten it.
  CRecordedRequest recorded{CommandOf(request), request, remaining()};
  CScript script{false, JSONObject(IRProtocol::MakeResult(IRProtocol::kOK)).Stringify()};
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The lookup needs recorded.command, so it has to precede the move into m_requests.
    auto found = m_scripts.find(recorded.command);
    if (found != m_scripts.end()) script = found->second;
    if (script.silent) m_unanswered.push_back(reply);
    m_requests.push_back(std::move(recorded));
  }
  m_recorded.notify_all();
  // The request is recorded before it is answered, so a sender that has its reply finds the
  // request in Received(). Replying outside the lock keeps the other callbacks and queries from
  // waiting on it.
  if (!script.silent) reply(script.reply);
}

void CRouterPeer::OnGreeting(const std::string& greeting) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_greetings.push_back(greeting);
  }
  m_recorded.notify_all();
}

bool CRouterPeer::GreetProxy(const std::string& address) {
  if (!m_proxyClient)
    m_proxyClient = std::make_unique<NNetwork::CClient>(
        m_clusterId, IRProtocol::BuildGreeting(kLoopback, m_port, "IR"), 500, nullptr);
  const NNetwork::Endpoint proxy(address);
  m_proxyClient->DiscoverServers({proxy});
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  // Looks for this very endpoint, so a connection to another proxy does not count.
  while (!m_proxyClient->GetConnectedServers(false).count(proxy)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

NNetwork::UserReply CRouterPeer::SendToProxy(const std::string& request, int timeout) {
  if (!m_proxyClient) return NNetwork::UserReply();
  return m_proxyClient->Send(request, timeout);
}

void CRouterPeer::PostToProxy(const std::string& capability, const std::string& request, int timeout) {
  // Takes m_mutex itself, so it must not be called with the lock held. Without a client it runs at
  // once in the caller's thread, so a post before any greeting still adds an entry that Answers()
  // counts.
  auto keep = [this](const NNetwork::UserReply& reply) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_answers.push_back(reply);
    }
    m_recorded.notify_all();
  };
  if (!m_proxyClient)
    keep(NNetwork::UserReply());
  else if (capability.empty())
    m_proxyClient->Send(request, timeout, keep);
  else
    m_proxyClient->Send(capability, request, timeout, keep);
}

}  // namespace IRTest
