/*
 * Counts a request's work twice, against its connection and, when a budget is given, against a
 * total that connections share. Work is added on construction and taken off once, by Done or by
 * the destructor through it. A connection that finds the total at its limit is listed, and the
 * release that brings the total below it wakes those listed.
 */
#include "HeldWork.h"

#include "FramedConnection.h"

namespace NNetwork {

std::atomic<std::size_t> CReadBudget::s_peak{0};

void CReadBudget::Add(std::size_t cost) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_total += cost;
  RaisePeak(s_peak, m_total);
}

void CReadBudget::Release(std::size_t cost) {
  std::vector<std::weak_ptr<CFramedConnection>> resumed;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_total -= cost;
    if (m_total >= m_limit) return;
    resumed.swap(m_stopped);
  }
  // Runs with the lock dropped, since a resumed connection that came back into Stops on this
  // thread would deadlock on m_mutex.
  for (const std::weak_ptr<CFramedConnection>& stopped : resumed)
    if (std::shared_ptr<CFramedConnection> connection = stopped.lock()) connection->ResumeReading();
}

// Under the lock, so that no release slips in between the check and the
// listing and leaves the connection stopped for good.
bool CReadBudget::Stops(const std::shared_ptr<CFramedConnection>& connection) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_total < m_limit) return false;
  m_stopped.push_back(connection);
  return true;
}

CHeldWork::CHeldWork(std::weak_ptr<CFramedConnection> connection, std::shared_ptr<CReadBudget> budget,
                     std::size_t cost)
    : m_connection(std::move(connection)), m_budget(std::move(budget)), m_cost(cost) {
  if (std::shared_ptr<CFramedConnection> held = m_connection.lock()) held->AddWork(m_cost);
  if (m_budget) m_budget->Add(m_cost);
}

void CHeldWork::Done() {
  if (m_done.exchange(true)) return;
  if (std::shared_ptr<CFramedConnection> connection = m_connection.lock()) connection->ReleaseWork(m_cost);
  if (m_budget) m_budget->Release(m_cost);
}

std::shared_ptr<CHeldWork> CHeldWork::Again() const {
  return std::make_shared<CHeldWork>(m_connection, m_budget, m_cost);
}

}  // namespace NNetwork
