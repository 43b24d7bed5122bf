/*
 * Keeps a task's timer, run count and cancelled state. Queue arms one wait, whose completion goes
 * to CQueue::TaskCallback; the queue counts and executes the run, then calls Queue again while the
 * task stays valid.
 */
#include "Task.h"

#include "Queue.h"
#include "TarvoLog.h"

#include <chrono>

namespace Tarvo {

CTask::CTask(const std::shared_ptr<CQueue>& queue, const std::string& id, uint64_t dueIn,
             uint64_t times, bool forever, bool useLock, const std::string& lockName,
             uint64_t lockTimeout)
    : m_id(id),
      m_internalId(GetNextInternalTaskId()),
      m_dueIn(dueIn),
      m_times(times),
      m_lock_timeout(lockTimeout),
      m_lock_name(lockName),
      m_forever(forever),
      m_useLock(useLock),
      m_timer(queue->GetDispatcher()),
      m_queue(queue) {
  LogDebug("Constructed Task - %s - %lld", m_id.c_str(), static_cast<long long>(m_internalId));
}

CTask::~CTask() {
  LogDebug("Destructed Task - %s - %lld", m_id.c_str(), static_cast<long long>(m_internalId));
}

int64_t CTask::GetNextInternalTaskId() {
  static std::atomic<int64_t> s_internalTaskId{0};
  return ++s_internalTaskId;
}

void CTask::Queue() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // A timer that fired just before Cancel would otherwise re-arm a cancelled task.
  if (m_isCancelled) return;
  m_timer.expires_after(std::chrono::seconds(m_dueIn));
  // The captured pointers keep queue and task alive while the wait is pending. shared_from_this
  // needs a shared_ptr owner, so Queue cannot be called from a constructor.
  m_timer.async_wait([queue = m_queue, task = shared_from_this()](
                         const boost::system::error_code& error) {
    CQueue::TaskCallback(queue, task, error);
  });
}

void CTask::Cancel() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_timer.cancel();
  // Set under the lock Queue takes, so a concurrent Queue either armed first and is cancelled
  // above, or sees the flag.
  m_stillValid = false;
  m_isCancelled = true;
}

bool CTask::UpdateTaskCounters() {
  // With m_times 3, the runs compare 3, 2 and 1, and the third clears the flag.
  if (!m_forever && m_times-- == 1) m_stillValid = false;
  return m_stillValid;
}

}  // namespace Tarvo
