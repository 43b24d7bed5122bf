#include "Queue.h"

#include "SingleshotManager.h"
#include "TarvoLog.h"
#include "Task.h"

#include <exception>

namespace Tarvo {

CQueue::CQueue(CSingleshotManager& manager, const std::string& name)
    : m_name(name),
      m_asio_work(std::make_unique<
                  boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
          m_ioservice.get_executor())),
      m_manager(manager) {
  m_thread = std::thread([this] { m_ioservice.run(); });
  LogDebug("Constructed Queue - %s", m_name.c_str());
}

CQueue::~CQueue() {
  Stop();
  LogDebug("Destructed Queue - %s", m_name.c_str());
}

bool CQueue::IsFlaggedToStop() {
  std::lock_guard<std::mutex> guard(m_status_lock);
  return m_stopping;
}

void CQueue::Stop() {
  {
    // Not held while joining: the run in progress reads the flags too.
    std::lock_guard<std::mutex> guard(m_status_lock);
    m_stopping = true;
    if (m_stopped) return;
    m_stopped = true;
  }
  m_ioservice.stop();
  m_asio_work.reset();
  if (m_thread.get_id() == std::this_thread::get_id()) {
    // The last owner let go inside a run: the thread ends on its own.
    m_thread.detach();
  } else {
    m_thread.join();
    // Completions of cancelled waits still hold their task and this queue.
    m_ioservice.restart();
    m_ioservice.poll();
  }
  LogDebug("Stopped Queue - %s", m_name.c_str());
}

void CQueue::TaskCallback(const std::shared_ptr<CQueue>& queue,
                          const std::shared_ptr<CTask>& task,
                          const boost::system::error_code& error) {
  // A wait that completed just before Cancel still comes here without error.
  if (error || task->IsCancelled()) return;
  queue->OnTaskCallback(task);
}

void CQueue::OnTaskCallback(const std::shared_ptr<CTask>& task) {
  const char* id = task->GetId().c_str();
  LogInfo("Tarvo::CQueue::OnTaskCallback - Will execute task Id: '%s'", id);
  task->UpdateTaskCounters();
  if (IsFlaggedToStop()) {
    LogInfo("Tarvo::CQueue::OnTaskCallback - Won't execute task Id: '%s'. The queue is stopping.",
            id);
    m_manager.RemoveTask(task);
    return;
  }
  try {
    task->Execute();
  } catch (const std::exception& e) {
    // The cycle goes on: the next run may find Redis back.
    LogError("Tarvo::CQueue::OnTaskCallback - Task Id: '%s' failed: %s", id, e.what());
  }
  if (task->IsStillValid() && !IsFlaggedToStop())
    task->Queue();
  else
    m_manager.RemoveTask(task);
  LogInfo("Tarvo::CQueue::OnTaskCallback - Done executing task Id: '%s'", id);
}

}  // namespace Tarvo
