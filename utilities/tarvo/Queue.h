// A named queue: one worker thread running one dispatcher, on which the
// timers of the queue's tasks wait and their runs happen, one at a time.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Tarvo {

class CSingleshotManager;
class CTask;

class CQueue {
public:
  CQueue(CSingleshotManager& manager, const std::string& name);
  virtual ~CQueue();
  CQueue(const CQueue&) = delete;
  CQueue& operator=(const CQueue&) = delete;

  boost::asio::io_context& GetDispatcher() { return m_ioservice; }
  bool IsFlaggedToStop();
  // Waits for a run in progress; the waits still pending are dropped, so the
  // tasks and queue they hold are freed.
  void Stop();

  // Completion of every task timer.
  static void TaskCallback(const std::shared_ptr<CQueue>& queue,
                           const std::shared_ptr<CTask>& task,
                           const boost::system::error_code& error);

private:
  void OnTaskCallback(const std::shared_ptr<CTask>& task);

  const std::string m_name;
  boost::asio::io_context m_ioservice;
  std::thread m_thread;
  std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>
      m_asio_work;
  CSingleshotManager& m_manager;
  std::mutex m_status_lock;
  bool m_stopped = false;
  bool m_stopping = false;
};

}  // namespace Tarvo
