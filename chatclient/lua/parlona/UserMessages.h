// Per-user queues of chat events, filled by the event sink on the chat
// client's delivery thread and drained by Lua threads with a bounded wait.
// Keyed by user id, so every "User" object of one id shares one queue.
#pragma once

#include <JSONObject.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace Parlona {

class CUserMessages {
public:
  typedef std::deque<JSONObject> Messages;

  CUserMessages() = default;
  virtual ~CUserMessages() = default;
  CUserMessages(const CUserMessages&) = delete;
  CUserMessages& operator=(const CUserMessages&) = delete;

  // Throws the parser's error for a text that is not JSON; nothing is queued then.
  void AddMessage(const std::string& user_id, const std::string& session_id,
                  const std::string& message);
  // Every queued event of the user, oldest first; empty when none came within
  // the wait (milliseconds; 0 or less does not wait).
  Messages GetMessages(const std::string& user_id, long long timeout);
  // The oldest queued event, or the null value when none came within the wait.
  JSONObject GetMessage(const std::string& user_id, long long timeout);

private:
  // With m_mutex held: waits until the user's list has an event or the
  // deadline passes; returns that list, or null on time-out.
  Messages* WaitForMessages(std::unique_lock<std::mutex>& lock, const std::string& user_id,
                            long long timeout);

  std::mutex m_mutex;
  std::condition_variable m_condition;
  std::map<std::string, Messages> m_messages;
};

}  // namespace Parlona
