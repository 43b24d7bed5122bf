/*
 * Builds one io_context on first use and runs it on detached threads. Both public functions go
 * through Grow, which under the mutex adds only the threads still short of the requested count.
 */
#include "IoPool.h"

#include <boost/asio/executor_work_guard.hpp>

#include <mutex>
#include <thread>

namespace libsmpp {

namespace {

struct CPool {
  boost::asio::io_context context;
  // Keeps run() from returning while nothing is pending; without it an idle thread would end yet
  // stay counted.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{context.get_executor()};
  std::mutex mutex;
  unsigned threads = 0;
};

// Never destroyed: its threads run to the end of the process.
CPool& Pool() {
  static CPool* s_pool = new CPool;
  return *s_pool;
}

void Grow(CPool& pool, unsigned count) {
  std::lock_guard<std::mutex> lock(pool.mutex);
  for (; pool.threads < count; ++pool.threads)
    std::thread([&pool] { pool.context.run(); }).detach();
}

}  // namespace

boost::asio::io_context& IoContext() {
  CPool& pool = Pool();
  Grow(pool, 1);
  return pool.context;
}

void EnsureIoThreads(unsigned count) { Grow(Pool(), count); }

}  // namespace libsmpp
