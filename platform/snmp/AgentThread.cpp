#include "AgentThread.h"

#include "SNMPLibrary.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/select.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace NSNMPPoint {

CAgentThread& CAgentThread::Instance() {
  // Never destroyed: the thread runs until the process ends.
  static CAgentThread* s_agent = new CAgentThread;
  return *s_agent;
}

CAgentThread::CAgentThread() {
  if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no pipe for the SNMP agent thread");
  // Callers go on to load MIBs and register objects: the library must be up.
  std::unique_lock<std::mutex> lock(m_mutex);
  std::thread(&CAgentThread::Loop, this).detach();
  m_stateChanged.wait(lock, [this] { return m_ready; });
  std::atexit(StopAtExit);
}

// Bounded: a reporter may hold the loop for a while.
void CAgentThread::StopAtExit() {
  CAgentThread& agent = Instance();
  std::unique_lock<std::mutex> lock(agent.m_mutex);
  agent.m_stopping = true;
  agent.Wake();
  agent.m_stateChanged.wait_for(lock, std::chrono::seconds(2), [&agent] { return agent.m_stopped; });
}

void CAgentThread::Wake() {
  const char byte = 0;
  (void)!write(m_wake[1], &byte, 1);
}

void CAgentThread::Queue(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.push_back(std::move(task));
  }
  Wake();
}

// False once the process is exiting.
bool CAgentThread::RunTasks() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) {
      // net-snmp draws its random numbers from OpenSSL, whose per-thread state
      // is freed only as a thread ends; this one outlives the exit handlers.
      OPENSSL_thread_stop();
      m_stopped = true;
      m_stateChanged.notify_all();
      return false;
    }
    tasks.swap(m_tasks);
  }
  for (auto& task : tasks) task();
  return true;
}

void CAgentThread::Loop() {
  NSNMP::InitAgent();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ready = true;
  }
  m_stateChanged.notify_all();
  while (RunTasks()) {
    int fds = 0;
    int block = 1;
    fd_set readable;
    FD_ZERO(&readable);
    timeval wait;
    timerclear(&wait);
    snmp_select_info(&fds, &readable, &wait, &block);
    // The agent's own timers, else a second: a task wakes the loop at once.
    if (block || wait.tv_sec >= 1) wait = {1, 0};
    FD_SET(m_wake[0], &readable);
    if (m_wake[0] >= fds) fds = m_wake[0] + 1;
    const int ready = select(fds, &readable, nullptr, nullptr, &wait);
    if (ready > 0) {
      if (FD_ISSET(m_wake[0], &readable)) {
        char drain[64];
        while (read(m_wake[0], drain, sizeof drain) > 0) {
        }
        FD_CLR(m_wake[0], &readable);
      }
      snmp_read(&readable);
    } else if (ready == 0) {
      snmp_timeout();
    }
    run_alarms();
    netsnmp_check_outstanding_agent_requests();
  }
}

}  // namespace NSNMPPoint
