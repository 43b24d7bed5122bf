#include "UserMessages.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace Parlona {

namespace {

// Far enough for any script, near enough that the deadline cannot overflow.
const long long kLongestWaitMs = 365LL * 24 * 3600 * 1000;

}  // namespace

void CUserMessages::AddMessage(const std::string& user_id, const std::string& session_id,
                               const std::string& message) {
  // Parsed before locking so readers are not held up by parsing.
  JSONObject value = JSONObject::StaticParse(message);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_messages[user_id].push_back(std::move(value));
  m_condition.notify_all();
}

CUserMessages::Messages* CUserMessages::WaitForMessages(std::unique_lock<std::mutex>& lock,
                                                        const std::string& user_id,
                                                        long long timeout) {
  // A steady clock: stepping the system clock neither cuts nor stretches the wait.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(std::clamp(timeout, 0LL, kLongestWaitMs));
  for (;;) {
    auto found = m_messages.find(user_id);
    if (found != m_messages.end() && !found->second.empty()) return &found->second;
    if (m_condition.wait_until(lock, deadline) == std::cv_status::timeout) {
      found = m_messages.find(user_id);
      return found != m_messages.end() && !found->second.empty() ? &found->second : nullptr;
    }
  }
}

CUserMessages::Messages CUserMessages::GetMessages(const std::string& user_id, long long timeout) {
  Messages taken;
  std::unique_lock<std::mutex> lock(m_mutex);
  if (Messages* queued = WaitForMessages(lock, user_id, timeout)) taken.swap(*queued);
  return taken;
}

JSONObject CUserMessages::GetMessage(const std::string& user_id, long long timeout) {
  std::unique_lock<std::mutex> lock(m_mutex);
  Messages* queued = WaitForMessages(lock, user_id, timeout);
  if (!queued) return JSONObject();
  JSONObject first = std::move(queued->front());
  queued->pop_front();
  return first;
}

}  // namespace Parlona
