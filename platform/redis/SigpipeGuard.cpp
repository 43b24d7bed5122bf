#include "SigpipeGuard.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace CppRedis {

SigpipeGuard::SigpipeGuard() {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  m_wasPending = sigismember(&pending, SIGPIPE) == 1;
  if (!m_wasPending) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    m_blocked = pthread_sigmask(SIG_BLOCK, &pipe, &m_previous) == 0;
  }
}

SigpipeGuard::~SigpipeGuard() {
  if (!m_blocked) {
    return;
  }
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  if (sigismember(&pending, SIGPIPE) == 1) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec now{0, 0};
    while (sigtimedwait(&pipe, nullptr, &now) == -1 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

}  // namespace CppRedis
