#include "Link.h"

#include "SmppTypes.h"

extern "C" {
#include <smpp34.h>
}

#include <boost/asio/write.hpp>

#include <stdexcept>

namespace libsmpp {

CLink::CLink(boost::asio::ip::tcp::socket socket) : m_socket(std::move(socket)) {}

void CLink::Start(RequestHandler onRequest, ClosedHandler onClosed) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_handlerMutex);
    m_onRequest = std::move(onRequest);
    m_onClosed = std::move(onClosed);
  }
  ReadMore();
}

void CLink::ReadMore() {
  std::lock_guard<std::mutex> lock(m_socketMutex);
  if (!m_open) return;
  auto self = shared_from_this();
  m_socket.async_read_some(boost::asio::buffer(m_chunk),
                           [self](const boost::system::error_code& error, std::size_t size) { self->OnRead(error, size); });
}

void CLink::OnRead(const boost::system::error_code& error, std::size_t size) {
  if (error) {
    Finish(CONNECTION_LOST_NETERROR, true);
    return;
  }
  m_received.insert(m_received.end(), m_chunk, m_chunk + size);
  std::size_t offset = 0;
  for (;;) {
    std::size_t length = 0;
    const FrameState state = PeekFrame(m_received.data() + offset, m_received.size() - offset, length);
    if (state == FrameState::Bad) {
      Finish(CONNECTION_LOST_BADPDU, true);
      return;
    }
    if (state == FrameState::Incomplete) break;
    Dispatch(m_received.data() + offset, length);
    if (!IsOpen()) return;  // an unbind or an unreadable request ended it
    offset += length;
  }
  m_received.erase(m_received.begin(), m_received.begin() + static_cast<std::ptrdiff_t>(offset));
  ReadMore();
}

void CLink::Dispatch(const uint8_t* bytes, std::size_t length) {
  CPdu pdu;
  const DecodeState state = DecodePdu(bytes, length, pdu);
  const bool response = (pdu.commandId & GENERIC_NACK) != 0;
  if (state == DecodeState::Malformed && !response && m_closeOnMalformed) {
    Finish(CONNECTION_LOST_BADPDU, true);
    return;
  }
  if (state != DecodeState::Ok && !response) {
    CPdu nack;
    nack.commandId = GENERIC_NACK;
    nack.commandStatus = state == DecodeState::UnknownCommand ? ESME_RINVCMDID : ESME_RINVCMDLEN;
    nack.sequence = pdu.sequence;
    Send(nack);
    return;
  }
  if (response) {
    // A response that does not read still ends its request, as a failure.
    if (state != DecodeState::Ok && pdu.commandStatus == ESME_ROK) pdu.commandStatus = ESME_RSYSERR;
    std::lock_guard<std::mutex> lock(m_waitMutex);
    auto found = m_waiters.find(pdu.sequence);
    if (found != m_waiters.end()) {
      found->second->done = true;
      found->second->answered = true;
      found->second->response = pdu;
      m_answered.notify_all();
    }
    return;
  }
  switch (pdu.commandId) {
    case ENQUIRE_LINK: {
      CPdu answer;
      answer.commandId = ENQUIRE_LINK_RESP;
      answer.sequence = pdu.sequence;
      Send(answer);
      return;
    }
    case UNBIND: {
      CPdu answer;
      answer.commandId = UNBIND_RESP;
      answer.sequence = pdu.sequence;
      Send(answer);
      Finish(CONNECTION_LOST_UNBOUND, true);
      return;
    }
    default: {
      std::lock_guard<std::recursive_mutex> lock(m_handlerMutex);
      if (m_quiet || !m_onRequest) return;
      try {
        m_onRequest(pdu);
      } catch (const std::exception&) {
        // The owner's handler answers for itself; a failure there must not
        // take the I/O thread down.
      }
    }
  }
}

bool CLink::Request(CPdu request, CPdu& response, std::chrono::milliseconds timeout) {
  auto waiter = std::make_shared<CWaiter>();
  {
    std::lock_guard<std::mutex> lock(m_waitMutex);
    request.sequence = ++m_sequence;
    if (m_sequence >= 0x7FFFFFFF) m_sequence = 0;
    m_waiters[request.sequence] = waiter;
  }
  const uint32_t sequence = request.sequence;
  bool sent = false;
  try {
    sent = SendBytes(EncodePdu(request));
  } catch (...) {
    std::lock_guard<std::mutex> lock(m_waitMutex);
    m_waiters.erase(sequence);
    throw;
  }
  std::unique_lock<std::mutex> lock(m_waitMutex);
  if (sent) m_answered.wait_until(lock, std::chrono::steady_clock::now() + timeout, [&] { return waiter->done; });
  m_waiters.erase(sequence);
  if (!waiter->answered) return false;
  response = waiter->response;
  return true;
}

bool CLink::Send(const CPdu& pdu) {
  std::string bytes;
  try {
    bytes = EncodePdu(pdu);
  } catch (const std::exception&) {
    // A response libsmpp34 will not write (a sequence number of 0): the
    // peer gets a generic_nack in its place.
    CPdu nack;
    nack.commandId = GENERIC_NACK;
    nack.commandStatus = ESME_RSYSERR;
    nack.sequence = pdu.sequence;
    bytes = EncodePdu(nack);
  }
  return SendBytes(bytes);
}

bool CLink::SendBytes(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(m_socketMutex);
  if (!m_open) return false;
  boost::system::error_code error;
  boost::asio::write(m_socket, boost::asio::buffer(bytes), error);
  return !error;
}

void CLink::Close() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_handlerMutex);
    m_quiet = true;
  }
  Finish(CONNECTION_LOST_NETERROR, false);
}

bool CLink::IsOpen() const {
  std::lock_guard<std::mutex> lock(m_socketMutex);
  return m_open;
}

void CLink::Finish(int cause, bool report) {
  {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (!m_open) return;
    m_open = false;
    boost::system::error_code ignored;
    m_socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
  }
  {
    std::lock_guard<std::mutex> lock(m_waitMutex);
    for (auto& entry : m_waiters) entry.second->done = true;
    m_answered.notify_all();
  }
  if (!report) return;
  std::lock_guard<std::recursive_mutex> lock(m_handlerMutex);
  if (!m_quiet && m_onClosed) m_onClosed(cause);
}

}  // namespace libsmpp
