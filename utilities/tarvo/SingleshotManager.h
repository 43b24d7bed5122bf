// The process-wide manager: the queues by name and the live tasks by id.
// Created at the first load of the module and deleted at the last unload.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Tarvo {

class CQueue;
class CTask;

class CSingleshotManager {
public:
  // Initialises libcurl for the process; throws std::runtime_error when it cannot.
  CSingleshotManager();
  // Cancels every task, stops every queue (waiting for runs in progress) and
  // cleans libcurl up.
  virtual ~CSingleshotManager();
  CSingleshotManager(const CSingleshotManager&) = delete;
  CSingleshotManager& operator=(const CSingleshotManager&) = delete;

  static CSingleshotManager* s_manager;

  std::shared_ptr<CQueue> GetQueue(const std::string& name);
  // False when a live task already has the id.
  bool AddTask(const std::shared_ptr<CTask>& task);
  void CancelTask(const std::string& id);
  void CancelTask(const std::shared_ptr<CTask>& task);
  // Erases the task's entry, never another task that took its id since.
  void RemoveTask(const std::shared_ptr<CTask>& task);

private:
  std::recursive_mutex m_queue_lock;
  std::map<std::string, std::shared_ptr<CQueue>> m_queues;
  std::recursive_mutex m_lock;
  std::map<std::string, std::shared_ptr<CTask>> m_tasks;
};

}  // namespace Tarvo
