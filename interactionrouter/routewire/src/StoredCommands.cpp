/*
 * Keeps commands by key beside a time-ordered list of deadlines, both under one mutex, while a
 * thread sleeps until the earliest deadline. A command leaves through TakeReply, through Expire
 * once it was taken, or through Take when its time ran out first.
 */
#include "StoredCommands.h"

#include <utility>
#include <vector>

namespace RouteWire {

CStoredCommands::CStoredCommands() : m_expiry([this] { Expire(); }) {}

CStoredCommands::~CStoredCommands() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the lock, so the expiry thread cannot miss it between testing the flag and
    // starting to wait, which would leave join hanging.
    m_stopping = true;
  }
  m_wake.notify_one();
  m_expiry.join();
}

void CStoredCommands::Store(int key, const std::string& command, const NNetwork::ReplyFunction& reply,
                            const NNetwork::TakenFunction& hold, int secondsLeft) {
  CCommand stored;
  stored.text = command;
  stored.reply = reply;
  stored.hold = hold;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (secondsLeft >= 0) {
    stored.expires = true;
    stored.deadline = m_deadlines.emplace(Clock::now() + std::chrono::seconds(secondsLeft), key);
    // Only a new earliest deadline has to shorten the thread's sleep.
    if (stored.deadline == m_deadlines.begin()) m_wake.notify_one();
  }
  m_commands[key] = std::move(stored);
}

bool CStoredCommands::Take(int key, std::string& command) {
  CCommand expired;
  NNetwork::TakenFunction hold;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_commands.find(key);
    if (found == m_commands.end()) return false;
    command = found->second.text;
    found->second.taken = true;
    hold.swap(found->second.hold);
    // With secondsLeft 0, Expire may run first: it unlists the deadline and sets expired, so Take
    // still gives the text but erases the command, and AwaitsReply is then false.
    if (found->second.expired) {
      expired = std::move(found->second);
      m_commands.erase(found);
    }
  }
  if (hold) hold();
  return true;
}

bool CStoredCommands::AwaitsReply(int key) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_commands.count(key) != 0;
}

bool CStoredCommands::TakeReply(int key, NNetwork::ReplyFunction& reply) {
  CCommand answered;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_commands.find(key);
    if (found == m_commands.end()) return false;
    answered = std::move(found->second);
    m_commands.erase(found);
    // The iterator is valid only while expires is true; Expire clears the flag when it erases the
    // entry.
    if (answered.expires) m_deadlines.erase(answered.deadline);
  }
  reply = std::move(answered.reply);
  return true;
}

// What is let go is dropped once the lock is free: dropping it may release
// its connection's reading.
void CStoredCommands::Expire() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_stopping) {
    if (m_deadlines.empty()) {
      m_wake.wait(lock);
      continue;
    }
    const Clock::time_point now = Clock::now(), first = m_deadlines.begin()->first;
    if (now < first) {
      m_wake.wait_until(lock, first);
      continue;
    }
    std::vector<CCommand> expired;
    while (!m_deadlines.empty() && m_deadlines.begin()->first <= now) {
      // Needs no check for end as long as no key is stored twice: whatever erases a command has
      // its deadline unlisted too.
      auto found = m_commands.find(m_deadlines.begin()->second);
      m_deadlines.erase(m_deadlines.begin());
      found->second.expires = false;
      if (!found->second.taken) {
        found->second.expired = true;  // let go once the Lua thread has seen it
        continue;
      }
      expired.push_back(std::move(found->second));
      m_commands.erase(found);
    }
    lock.unlock();
    expired.clear();
    lock.lock();
  }
}

}  // namespace RouteWire
