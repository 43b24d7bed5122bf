// The commands that router nodes have sent to a link and Lua has not
// answered yet, by their process-wide key. Until the Lua thread has taken a
// command, it holds its router connection's reading (NNetwork::HoldUntilTaken)
// and stays, so that Lua sees every command. From then on it waits for its
// answer until its sender's time-out has passed: the router has failed it
// then and drops a late reply, so it is let go as if answered. One sent
// without a time-out stays until answered.
#pragma once

#include "Network.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace RouteWire {

class CStoredCommands {
public:
  CStoredCommands();
  // What is still stored is dropped unanswered.
  ~CStoredCommands();
  CStoredCommands(const CStoredCommands&) = delete;
  CStoredCommands& operator=(const CStoredCommands&) = delete;

  // secondsLeft: of the sender's time-out, -1 when it has none.
  void Store(int key, const std::string& command, const NNetwork::ReplyFunction& reply,
             const NNetwork::TakenFunction& hold, int secondsLeft);
  // The text of the command; the Lua thread has taken it now. It stays
  // stored for its answer unless its time-out has passed already. False
  // when there is none.
  bool Take(int key, std::string& command);
  bool AwaitsReply(int key);
  // Removes the command and gives its reply function; false when it was
  // answered or let go already.
  bool TakeReply(int key, NNetwork::ReplyFunction& reply);

private:
  typedef std::chrono::steady_clock Clock;
  typedef std::multimap<Clock::time_point, int> Deadlines;
  struct CCommand {
    std::string text;
    NNetwork::ReplyFunction reply;
    NNetwork::TakenFunction hold;  // of its router connection's reading
    bool taken = false;            // by the Lua thread
    bool expires = false;          // deadline is listed
    Deadlines::iterator deadline;
    bool expired = false;  // its time-out passed before the Lua thread took it
  };

  // The expiry thread: lets go of each command once its deadline passes.
  void Expire();

  std::mutex m_mutex;  // guards everything below
  std::condition_variable m_wake;
  std::map<int, CCommand> m_commands;
  Deadlines m_deadlines;
  bool m_stopping = false;
  std::thread m_expiry;  // last: started once the rest is there
};

}  // namespace RouteWire
