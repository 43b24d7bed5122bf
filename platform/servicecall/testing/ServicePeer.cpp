/*
 * Answers requests by script along two paths. Answer records each request it can parse and replies
 * at once or queues the reply in m_due; SendDueReplies, on a thread of its own, sends the queued
 * ones when their time comes. m_mutex guards scripts and records, m_dueMutex the queue and the
 * stop flag, and the two are never held together.
 */
#include "ServicePeer.h"

#include "testing/FreeLoopbackPort.h"

namespace NServiceCall {

using Clock = std::chrono::steady_clock;

CServicePeer::CServicePeer(const std::string& clusterID) : m_port(FreeLoopbackPort()) {
  // The thread can run at once: it uses only the queue, its condition variable and the stop flag,
  // all built before this body starts.
  m_replier = std::thread([this] { SendDueReplies(); });
  m_server = std::make_unique<NNetwork::CServer>(
      clusterID, m_port,
      [this](const std::string& text, const std::string&, const NNetwork::ReplyFunction& reply,
             const NNetwork::RemainingTimeFunction&) { Answer(text, reply); },
      [](const std::string&) {}, nullptr);
  m_server->Start();
}

CServicePeer::~CServicePeer() {
  m_server->StopService();
  {
    // Set under the lock, so the replier cannot miss it between testing the flag and starting to
    // wait. Replies still queued then are dropped.
    std::lock_guard<std::mutex> lock(m_dueMutex);
    m_stopping = true;
  }
  m_dueChanged.notify_all();
  m_replier.join();
  // Joins the server's workers before the scripts and records they use go.
  m_server.reset();
}

void CServicePeer::SetScript(const std::string& command, const PeerScript& script) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_scripts[command] = script;
}

void CServicePeer::ClearScript(const std::string& command) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_scripts.erase(command);
}

std::vector<Request> CServicePeer::Received(const std::string& command) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<Request> requests;
  for (const Request& request : m_received) {
    if (request.command == command) requests.push_back(request);
  }
  return requests;
}

std::size_t CServicePeer::ReceivedCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_received.size();
}

void CServicePeer::Answer(const std::string& text, const NNetwork::ReplyFunction& reply) {
  PeerScript script = PeerScript::Answer("{\"result\": \"OK\"}");
  try {
    Request request = Request::Parse(text);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto scripted = m_scripts.find(request.command);
    if (scripted != m_scripts.end()) script = scripted->second;
    // Recorded before any reply goes out, so a caller that has its answer finds its request in
    // Received. The move comes last because the lookup needs the command.
    m_received.push_back(std::move(request));
  } catch (const std::invalid_argument& error) {
    script = PeerScript::Error("INVALID_REQUEST", error.what());
  }
  if (script.kind == PeerScript::Silence) return;
  if (script.delay.count() == 0) {
    reply(script.text);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_dueMutex);
    m_due.emplace(Clock::now() + script.delay, Due{reply, script.text});
  }
  // The replier may be sleeping towards a later time: with one reply due in 1000 ms, a new one due
  // in 100 ms must wake it to be sent first.
  m_dueChanged.notify_all();
}

void CServicePeer::SendDueReplies() {
  std::unique_lock<std::mutex> lock(m_dueMutex);
  while (!m_stopping) {
    if (m_due.empty()) {
      m_dueChanged.wait(lock);
      continue;
    }
    auto first = m_due.begin();
    if (first->first > Clock::now()) {
      m_dueChanged.wait_until(lock, first->first);
      continue;
    }
    // Taken out of the queue before unlocking, so that Answer can queue more while this reply is
    // being sent.
    Due due = std::move(first->second);
    m_due.erase(first);
    lock.unlock();
    due.reply(due.text);
    lock.lock();
  }
}

}  // namespace NServiceCall
