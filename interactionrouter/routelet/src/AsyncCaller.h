// CAsyncCaller: the harness's worker. Functions run on its threads, at once or
// after a delay; an exception a function throws is logged and the worker
// goes on. Functions not yet run when it stops are dropped.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <functional>
#include <thread>
#include <vector>

namespace Routelet {

class CAsyncCaller {
public:
  explicit CAsyncCaller(int threads);
  virtual ~CAsyncCaller();
  CAsyncCaller(const CAsyncCaller&) = delete;
  CAsyncCaller& operator=(const CAsyncCaller&) = delete;

  // delayMs 0 posts the function; otherwise it runs when a timer of that many
  // milliseconds expires (timers are never cancelled).
  void AsyncCall(const std::function<void()>& function, int delayMs);
  // Waits until every function posted before it has run; never call it
  // from one of the worker's own threads.
  void Drain();
  // Stops the service and joins the threads; safe to call twice. Never call
  // it from one of the worker's own threads.
  void AbortAndStop();

private:
  void Run();
  void Execute(const std::function<void()>& function);

  boost::asio::io_context m_ioService;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
  std::vector<std::thread> m_threads;
};

}  // namespace Routelet
