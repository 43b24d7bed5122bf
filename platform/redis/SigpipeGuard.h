// hiredis writes with plain write(): on a connection that the server has
// closed that raises SIGPIPE, which would end the host process. While a
// guard lives, SIGPIPE is blocked in the calling thread, and one raised
// meanwhile is taken off again before the old mask comes back.
//
// A thread that writes to Redis all the time (a polling thread) calls
// BlockForThisThread once instead: SIGPIPE then stays blocked in it, and its
// guards make no system call at all.
#pragma once

#include <signal.h>

namespace CppRedis {

class SigpipeGuard {
public:
  SigpipeGuard();
  ~SigpipeGuard();
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

  // Blocks SIGPIPE in the calling thread for the rest of its life.
  static void BlockForThisThread();
  // In a thread of BlockForThisThread, takes off a SIGPIPE that a failed
  // write left pending; elsewhere the guards do that themselves.
  static void DropPendingInBlockedThread();

private:
  sigset_t m_previous;
  bool m_wasPending = false;
  bool m_blocked = false;
};

}  // namespace CppRedis
