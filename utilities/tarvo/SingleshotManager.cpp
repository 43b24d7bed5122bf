/*
 * Owns the queues and the live tasks, and sets the order in which they are shut down. A task is
 * registered and armed in one step under m_lock, and leaves the map when it is cancelled or its
 * last run ends. Queues stay until the destructor. Lua threads and worker threads both come here,
 * so each map has its own lock.
 */
#include "SingleshotManager.h"

#include "Queue.h"
#include "TarvoLog.h"
#include "Task.h"

#include <curl/curl.h>

#include <stdexcept>

namespace Tarvo {

CSingleshotManager* CSingleshotManager::s_manager = nullptr;

CSingleshotManager::CSingleshotManager() {
  if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
    const char* text = "Tarvo::CSingleshotManager::CSingleshotManager - Cannot initialize libCurl";
    LogFatal("%s", text);
    throw std::runtime_error(text);
  }
  s_manager = this;
}

CSingleshotManager::~CSingleshotManager() {
  LogDebug("CSingleshotManager::~CSingleshotManager");
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Cancelling first lets a transfer in progress abort, so the joins below need not wait for its
    // end. m_lock is released before them because a finishing run calls RemoveTask, which takes
    // it; holding it while joining would deadlock.
    for (auto& entry : m_tasks) entry.second->Cancel();
    m_tasks.clear();
  }
  {
    std::lock_guard<std::recursive_mutex> guard(m_queue_lock);
    for (auto& entry : m_queues) entry.second->Stop();
    m_queues.clear();
  }
  // Transfers run on the worker threads, so libcurl may go only after those have been stopped.
  curl_global_cleanup();
  s_manager = nullptr;
  LogDebug("CSingleshotManager::~CSingleshotManager (done)");
}

std::shared_ptr<CQueue> CSingleshotManager::GetQueue(const std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(m_queue_lock);
  // A new name gets an empty slot here, which the next line fills.
  std::shared_ptr<CQueue>& queue = m_queues[name];
  if (!queue) queue = std::make_shared<CQueue>(*this, name);
  return queue;
}

bool CSingleshotManager::AddTask(const std::shared_ptr<CTask>& task) {
  LogInfo("Tarvo::CSingleshotManager::AddTask - Adding task '%s'", task->GetId().c_str());
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_tasks.emplace(task->GetId(), task).second) {
    LogWarning("Tarvo::CSingleshotManager::AddTask - Task '%s' has already been added",
               task->GetId().c_str());
    return false;
  }
  // The entry exists before the timer is armed, so even a task due in 0 seconds finds it when its
  // run ends.
  task->Queue();
  return true;
}

void CSingleshotManager::CancelTask(const std::string& id) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  auto found = m_tasks.find(id);
  // The copy keeps the task alive once RemoveTask has erased the map's own pointer.
  if (found != m_tasks.end()) CancelTask(std::shared_ptr<CTask>(found->second));
}

void CSingleshotManager::CancelTask(const std::shared_ptr<CTask>& task) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  LogInfo("Tarvo::CSingleshotManager::CancelTask - Canceling task '%s'", task->GetId().c_str());
  task->Cancel();
  RemoveTask(task);
}

void CSingleshotManager::RemoveTask(const std::shared_ptr<CTask>& task) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  auto found = m_tasks.find(task->GetId());
  // Comparing pointers matters when an id is cancelled during its run and added again: the old run
  // ends here later and must leave the new entry alone.
  if (found != m_tasks.end() && found->second == task) m_tasks.erase(found);
}

}  // namespace Tarvo
