// An in-process SMPP message centre for C++ tests and benchmarks of clients:
// listens on a free loopback port, answers binds with a settable status and
// every submit at once, and delivers messages to the last bound client.
//
//   libsmpp::testing::CTestSmsc smsc;
//   client.SetServerPort(smsc.Port());
//   smsc.Deliver("100", "200", "hi");      // without waiting for the answer
#pragma once

#include "Link.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace libsmpp {
namespace testing {

class CTestSmsc {
public:
  CTestSmsc();
  ~CTestSmsc();  // closes every link
  CTestSmsc(const CTestSmsc&) = delete;
  CTestSmsc& operator=(const CTestSmsc&) = delete;

  uint16_t Port() const { return m_port; }
  void SetBindStatus(uint32_t status) { m_bindStatus = status; }
  // A deliver_sm to the last bound client; false when there is none.
  bool Deliver(const std::string& from, const std::string& to, const std::string& content, uint8_t dataCoding = 0);
  // Closes every link as a network failure would.
  void Drop();
  std::size_t Submits() const { return m_submits.load(); }
  std::size_t Binds() const { return m_binds.load(); }

private:
  void Accept();
  void OnRequest(const std::weak_ptr<CLink>& link, const CPdu& pdu);

  boost::asio::ip::tcp::acceptor m_acceptor;
  uint16_t m_port;
  std::atomic<uint32_t> m_bindStatus{0};
  std::atomic<std::size_t> m_submits{0};
  std::atomic<std::size_t> m_binds{0};
  std::atomic<uint32_t> m_sequence{0};
  std::mutex m_mutex;  // m_links, m_bound, m_closed
  std::vector<std::shared_ptr<CLink>> m_links;
  std::shared_ptr<CLink> m_bound;
  bool m_closed = false;
};

}  // namespace testing
}  // namespace libsmpp
