// What a server holds of the requests it has read and that the code which
// answers them has not taken yet (PROTOCOL.md, Limits). Each request counts
// against its own connection, which is read no further while its count is
// at its pause, and against the server's total, which stops every
// connection of the server while it is at its limit: the work of
// connections closed since counts there too, so a client that reconnects
// and sends again cannot pile it up. Reading goes on as the work drains.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace NNetwork {

class CFramedConnection;

// Raises a process-wide peak figure to value, when it is higher.
inline void RaisePeak(std::atomic<std::size_t>& peak, std::size_t value) {
  std::size_t seen = peak.load(std::memory_order_relaxed);
  while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed))
    continue;  // another thread raised it meanwhile: compare again
}

// The server's total.
class CReadBudget {
public:
  explicit CReadBudget(std::size_t limit) : m_limit(limit) {}
  CReadBudget(const CReadBudget&) = delete;
  CReadBudget& operator=(const CReadBudget&) = delete;

  void Add(std::size_t cost);
  // Takes the cost off; once the total is below the limit, the connections
  // it stopped read again.
  void Release(std::size_t cost);
  // Whether the total stops the connection's reading now; the release that
  // brings the total below the limit then resumes it.
  bool Stops(const std::shared_ptr<CFramedConnection>& connection);

  // The highest total any server of the process has held so far.
  static std::size_t PeakBytes() { return s_peak.load(std::memory_order_relaxed); }

private:
  const std::size_t m_limit;
  std::mutex m_mutex;  // guards the two below
  std::size_t m_total = 0;
  std::vector<std::weak_ptr<CFramedConnection>> m_stopped;

  static std::atomic<std::size_t> s_peak;
};

// One request's work, counted against its connection (while that lives) and
// its server's total from construction until Done is called or the last
// reference goes.
class CHeldWork {
public:
  CHeldWork(std::weak_ptr<CFramedConnection> connection, std::shared_ptr<CReadBudget> budget,
            std::size_t cost);
  ~CHeldWork() { Done(); }
  CHeldWork(const CHeldWork&) = delete;
  CHeldWork& operator=(const CHeldWork&) = delete;

  // Stops counting the work; later calls do nothing.
  void Done();
  bool IsDone() const { return m_done.load(); }
  // The same work counted anew, for a request held again after it was let go.
  std::shared_ptr<CHeldWork> Again() const;

private:
  const std::weak_ptr<CFramedConnection> m_connection;
  const std::shared_ptr<CReadBudget> m_budget;
  const std::size_t m_cost;
  std::atomic<bool> m_done{false};
};

}  // namespace NNetwork
