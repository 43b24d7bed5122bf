// The process's agent thread: it initialises the AgentX subagent, then runs
// net-snmp's agent loop and the tasks queued to it. It alone touches the
// agent. Started on first use, which returns once the agent is initialised;
// at the process's exit it leaves net-snmp before the library's own clean-up.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace NSNMPPoint {

class CAgentThread {
 public:
  static CAgentThread& Instance();
  // Any thread: runs task on the agent thread soon, in queue order.
  void Queue(std::function<void()> task);

 private:
  CAgentThread();
  void Loop();
  bool RunTasks();
  void Wake();
  static void StopAtExit();

  std::mutex m_mutex;  // guards m_tasks and the flags
  std::condition_variable m_stateChanged;
  bool m_ready = false;     // the agent is initialised
  bool m_stopping = false;  // the process is exiting
  bool m_stopped = false;   // the loop has left net-snmp for good
  std::deque<std::function<void()>> m_tasks;
  int m_wake[2] = {-1, -1};  // a pipe whose read end wakes the loop's select
};

}  // namespace NSNMPPoint
