/*
 * Each accepted socket becomes a CLink whose requests reach OnRequest, which answers on that same
 * link. Accept re-arms itself after every connection until an accept fails or the destructor sets
 * m_closed. The mutex guards the list of links and the last bound one, which Deliver sends to.
 */
#include "TestSmsc.h"

#include "IoPool.h"

extern "C" {
#include <smpp34.h>
}

namespace libsmpp {
namespace testing {

CTestSmsc::CTestSmsc()
    : m_acceptor(IoContext(), boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)),
      m_port(m_acceptor.local_endpoint().port()) {
  Accept();
}

CTestSmsc::~CTestSmsc() {
  std::vector<std::shared_ptr<CLink>> links;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An accept handler that already holds a socket sees this flag under the lock and neither
    // stores a link nor re-arms.
    m_closed = true;
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    links.swap(m_links);
    m_bound.reset();
  }
  // The links were swapped out so that Close runs without m_mutex held.
  for (const auto& link : links) link->Close();
}

void CTestSmsc::Accept() {
  m_acceptor.async_accept([this](const boost::system::error_code& error, boost::asio::ip::tcp::socket socket) {
    if (error) return;
    boost::system::error_code ignored;
    socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    auto link = std::make_shared<CLink>(std::move(socket));
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_closed) return;
      m_links.push_back(link);
      Accept();
    }
    // A shared_ptr captured in the link's own handler could keep the link alive for ever.
    const std::weak_ptr<CLink> weak = link;
    link->Start([this, weak](const CPdu& pdu) { OnRequest(weak, pdu); }, [](int) {});
  });
}

void CTestSmsc::OnRequest(const std::weak_ptr<CLink>& weak, const CPdu& pdu) {
  std::shared_ptr<CLink> link = weak.lock();
  if (!link) return;
  CPdu answer;
  answer.sequence = pdu.sequence;
  // GENERIC_NACK is the bare response bit 0x80000000, so submit_sm 0x00000004 is answered as
  // 0x80000004.
  answer.commandId = pdu.commandId | GENERIC_NACK;
  switch (pdu.commandId) {
    case BIND_RECEIVER:
    case BIND_TRANSMITTER:
    case BIND_TRANSCEIVER:
      ++m_binds;
      answer.commandStatus = m_bindStatus;
      answer.systemId = "testsmsc";
      // A refused bind leaves the earlier bound link in place.
      if (answer.commandStatus == ESME_ROK) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bound = link;
      }
      break;
    case SUBMIT_SM:
    case SUBMIT_MULTI:
      answer.messageId = std::to_string(++m_submits);
      break;
    default:
      answer.commandId = GENERIC_NACK;
      answer.commandStatus = ESME_RINVCMDID;
  }
  link->Send(answer);
}

bool CTestSmsc::Deliver(const std::string& from, const std::string& to, const std::string& content, uint8_t dataCoding) {
  std::shared_ptr<CLink> link;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    link = m_bound;
  }
  if (!link) return false;
  CPdu deliver;
  deliver.commandId = DELIVER_SM;
  deliver.sequence = ++m_sequence;
  deliver.sourceAddr = from;
  deliver.destinationAddr = to;
  deliver.dataCoding = dataCoding;
  deliver.shortMessage = content;
  return link->Send(deliver);
}

// The acceptor stays open, so clients can reconnect; Deliver returns false until one binds again.
void CTestSmsc::Drop() {
  std::vector<std::shared_ptr<CLink>> links;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    links.swap(m_links);
    m_bound.reset();
  }
  for (const auto& link : links) link->Close();
}

}  // namespace testing
}  // namespace libsmpp
