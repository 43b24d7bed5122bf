/*
 * Keeps SIGPIPE from reaching a thread while it writes to a socket. The constructor blocks the
 * signal; the destructor takes off one raised meanwhile, then restores the mask. In a thread that
 * called BlockForThisThread both return at once.
 */
#include "SigpipeGuard.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace CppRedis {

namespace {

thread_local bool t_blockedForThread = false;

sigset_t PipeSet() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  return pipe;
}

bool PipePending() {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

void DropPending() {
  const sigset_t pipe = PipeSet();
  const timespec now{0, 0};
  while (sigtimedwait(&pipe, nullptr, &now) == -1 && errno == EINTR) {
  }
}

}  // namespace

SigpipeGuard::SigpipeGuard() {
  if (t_blockedForThread) {
    return;
  }
  // A SIGPIPE pending beforehand is not this guard's, so it is left alone.
  m_wasPending = PipePending();
  if (!m_wasPending) {
    const sigset_t pipe = PipeSet();
    m_blocked = pthread_sigmask(SIG_BLOCK, &pipe, &m_previous) == 0;
  }
}

SigpipeGuard::~SigpipeGuard() {
  if (!m_blocked) {
    return;
  }
  // Restoring the mask first would deliver the pending signal.
  if (PipePending()) {
    DropPending();
  }
  pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

void SigpipeGuard::BlockForThisThread() {
  const sigset_t pipe = PipeSet();
  t_blockedForThread = pthread_sigmask(SIG_BLOCK, &pipe, nullptr) == 0;
}

void SigpipeGuard::DropPendingInBlockedThread() {
  if (t_blockedForThread && PipePending()) {
    DropPending();
  }
}

}  // namespace CppRedis
