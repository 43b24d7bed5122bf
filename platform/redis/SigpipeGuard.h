// hiredis writes with plain write(): on a connection that the server has
// closed that raises SIGPIPE, which would end the host process. While a
// guard lives, SIGPIPE is blocked in the calling thread, and one raised
// meanwhile is taken off again before the old mask comes back.
#pragma once

#include <signal.h>

namespace CppRedis {

class SigpipeGuard {
public:
  SigpipeGuard();
  ~SigpipeGuard();
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
  sigset_t m_previous;
  bool m_wasPending = false;
  bool m_blocked = false;
};

}  // namespace CppRedis
