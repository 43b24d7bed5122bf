// Test support: a cluster time server on a free loopback port that answers
// "Time!" with its clock moved by an offset, or with a fixed text, or not at
// all, and counts the requests.
#pragma once

#include "testing/FreeLoopbackPort.h"
#include "Network.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <atomic>
#include <string>

class CTimeServer {
public:
  explicit CTimeServer(const std::string& clusterId, long long offsetMilliseconds = 0,
                       std::string fixedReply = "", bool silent = false)
      : m_port(FreeLoopbackPort()),
        m_offset(offsetMilliseconds),
        m_fixedReply(std::move(fixedReply)),
        m_silent(silent),
        m_server(clusterId, m_port,
                 [this](const std::string& request, const std::string&,
                        const NNetwork::ReplyFunction& reply, const NNetwork::RemainingTimeFunction&) {
                   ++m_requests;
                   if (m_silent || request != "Time!") return;
                   if (!m_fixedReply.empty()) return reply(m_fixedReply);
                   reply(boost::posix_time::to_iso_string(
                       boost::posix_time::microsec_clock::universal_time() +
                       boost::posix_time::milliseconds(m_offset)));
                 },
                 nullptr, nullptr) {
    m_server.Start();
  }

  int Port() const { return m_port; }
  int Requests() const { return m_requests; }

private:
  const uint16_t m_port;
  const long long m_offset;
  const std::string m_fixedReply;
  const bool m_silent;
  std::atomic<int> m_requests{0};
  NNetwork::CServer m_server;
};
