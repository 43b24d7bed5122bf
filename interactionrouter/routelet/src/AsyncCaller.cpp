#include "AsyncCaller.h"

#include "RouteletLog.h"
#include "Spin.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <exception>
#include <future>
#include <memory>

namespace Routelet {

CAsyncCaller::CAsyncCaller(int threads) : m_work(boost::asio::make_work_guard(m_ioService)) {
  for (int i = 0; i < threads; ++i) m_threads.emplace_back([this] { Run(); });
}

// Work often comes in answer to the worker's own last step (a reply to a
// send, the next request of a peer): spinning briefly before sleeping saves
// a sleep and wake-up per handoff, as the network workers do.
void CAsyncCaller::Run() {
  while (!m_ioService.stopped()) {
    if (NNetwork::SpinIfIdle([this] { return m_ioService.poll_one() > 0 || m_ioService.stopped(); }, std::chrono::microseconds(100))) continue;
    m_ioService.run_one();
  }
}

CAsyncCaller::~CAsyncCaller() { AbortAndStop(); }

void CAsyncCaller::AsyncCall(const std::function<void()>& function, int delayMs) {
  if (delayMs <= 0) {
    boost::asio::post(m_ioService, [this, function] { Execute(function); });
    return;
  }
  auto timer = std::make_shared<boost::asio::steady_timer>(m_ioService, std::chrono::milliseconds(delayMs));
  timer->async_wait([this, timer, function](const boost::system::error_code& error) {
    if (!error) Execute(function);
  });
}

void CAsyncCaller::Drain() {
  if (m_ioService.stopped()) return;
  std::promise<void> done;
  std::future<void> ran = done.get_future();
  boost::asio::post(m_ioService, [&done] { done.set_value(); });
  ran.wait();
}

void CAsyncCaller::AbortAndStop() {
  m_work.reset();
  m_ioService.stop();
  for (std::thread& thread : m_threads) {
    if (thread.joinable()) thread.join();
  }
}

void CAsyncCaller::Execute(const std::function<void()>& function) {
  try {
    function();
  } catch (const std::exception& e) {
    Logger().Error("CAsyncCaller::Execute: %s", e.what());
  }
}

}  // namespace Routelet
