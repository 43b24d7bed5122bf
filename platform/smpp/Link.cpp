#include "Link.h"

#include "SmppTypes.h"

extern "C" {
#include <smpp34.h>
}

#include <boost/asio/post.hpp>

#include <algorithm>
#include <stdexcept>

namespace libsmpp {

namespace {

uint32_t ReadU32(const uint8_t* bytes) {
  return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

CPdu Answer(uint32_t commandId, uint32_t status, uint32_t sequence) {
  CPdu answer;
  answer.commandId = commandId;
  answer.commandStatus = status;
  answer.sequence = sequence;
  return answer;
}

}  // namespace

CLink::CLink(boost::asio::ip::tcp::socket socket) : m_socket(std::move(socket)) {}

void CLink::Start(RequestHandler onRequest, ClosedHandler onClosed) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_handlerMutex);
    m_onRequest = std::move(onRequest);
    m_onClosed = std::move(onClosed);
  }
  {
    // Writes are tried at once and queue only what the socket does not take.
    std::lock_guard<std::mutex> lock(m_socketMutex);
    boost::system::error_code ignored;
    m_socket.non_blocking(true, ignored);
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
  int finishing;
  {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    finishing = m_finishCause;
  }
  if (error) {
    Finish(finishing >= 0 ? finishing : CONNECTION_LOST_NETERROR, true);
    return;
  }
  if (finishing >= 0) {  // unbound: what follows is not read, only drained
    ReadMore();
    return;
  }
  m_received.insert(m_received.end(), m_chunk, m_chunk + size);
  std::size_t offset = 0;
  for (;;) {
    const std::size_t skipped = std::min(m_skipping, m_received.size() - offset);
    offset += skipped;
    m_skipping -= skipped;
    if (m_skipping > 0) break;
    std::size_t length = 0;
    const FrameState state = PeekFrame(m_received.data() + offset, m_received.size() - offset, length);
    if (state == FrameState::Bad) {
      Finish(CONNECTION_LOST_BADPDU, true);
      return;
    }
    if (state == FrameState::Incomplete) break;
    if (state == FrameState::TooLong) {
      // Refused at once; its bytes are dropped as they come and the link
      // goes on after them.
      RefuseTooLong(m_received.data() + offset);
      m_skipping = length;
      continue;
    }
    Dispatch(m_received.data() + offset, length);
    offset += length;
    if (!Reading()) break;  // an unbind or an unreadable request ended it
  }
  if (!IsOpen()) return;
  m_received.erase(m_received.begin(), m_received.begin() + static_cast<std::ptrdiff_t>(offset));
  ReadMore();
}

void CLink::RefuseTooLong(const uint8_t* header) {
  const uint32_t commandId = ReadU32(header + 4);
  const uint32_t status = ReadU32(header + 8);
  const uint32_t sequence = ReadU32(header + 12);
  if (commandId & GENERIC_NACK) {
    // Judged by its header like any response: only a submit_multi_resp of
    // status 0 has a field used in the body skipped here, its failures.
    const bool unread = commandId == SUBMIT_MULTI_RESP && status == ESME_ROK;
    EndWaiter(Answer(commandId, unread ? ESME_RINVMSGLEN : status, sequence));
    return;
  }
  Send(IsKnownCommand(commandId) ? Answer(commandId | GENERIC_NACK, ESME_RINVMSGLEN, sequence)
                                 : Answer(GENERIC_NACK, ESME_RINVCMDID, sequence));
}

void CLink::Dispatch(const uint8_t* bytes, std::size_t length) {
  CPdu pdu;
  const DecodeState state = DecodePdu(bytes, length, pdu);
  const bool response = (pdu.commandId & GENERIC_NACK) != 0;
  // A request that does not read is refused; the link goes on with the next.
  if (state != DecodeState::Ok && !response) {
    Send(Answer(GENERIC_NACK, state == DecodeState::UnknownCommand ? ESME_RINVCMDID : ESME_RINVCMDLEN, pdu.sequence));
    return;
  }
  if (response) {
    // A response that does not read still ends its request, as a failure.
    if (state != DecodeState::Ok && pdu.commandStatus == ESME_ROK) pdu.commandStatus = ESME_RSYSERR;
    EndWaiter(pdu);
    return;
  }
  switch (pdu.commandId) {
    case ENQUIRE_LINK:
      Send(Answer(ENQUIRE_LINK_RESP, ESME_ROK, pdu.sequence));
      return;
    case UNBIND:
      SendAndFinish(Answer(UNBIND_RESP, ESME_ROK, pdu.sequence), CONNECTION_LOST_UNBOUND);
      return;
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

void CLink::EndWaiter(CPdu response) {
  std::lock_guard<std::mutex> lock(m_waitMutex);
  auto found = m_waiters.find(response.sequence);
  if (found == m_waiters.end()) return;
  if (response.commandId == GENERIC_NACK) {
    // Always a refusal, even one that gives no reason.
    if (response.commandStatus == ESME_ROK) response.commandStatus = ESME_RSYSERR;
  } else if (response.commandId != (found->second->command | GENERIC_NACK)) {
    return;  // answers another command: the request waits on for its own
  }
  found->second->done = true;
  found->second->answered = true;
  found->second->response = response;
  // Ended: a later response of its sequence_number answers nothing.
  m_waiters.erase(found);
  m_answered.notify_all();
}

bool CLink::Request(CPdu request, CPdu& response, std::chrono::milliseconds timeout) {
  auto waiter = std::make_shared<CWaiter>();
  waiter->command = request.commandId;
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
    // A response that cannot be written (a field longer than SMPP allows,
    // a sequence number of 0): the peer gets a generic_nack in its place.
    bytes = EncodePdu(Answer(GENERIC_NACK, ESME_RSYSERR, pdu.sequence));
  }
  return SendBytes(std::move(bytes));
}

bool CLink::SendBytes(std::string bytes) {
  {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (!m_open) return false;
    if (m_outgoing.empty()) {
      boost::system::error_code error;
      const std::size_t written = m_socket.write_some(boost::asio::buffer(bytes), error);
      if (!error && written == bytes.size()) return true;
      // A socket that would block takes the rest through the queue; one that
      // failed is left to the reader, which sees the same failure.
      if (error && error != boost::asio::error::would_block && error != boost::asio::error::try_again) return false;
      bytes.erase(0, error ? 0 : written);
    }
    if (m_queuedBytes + bytes.size() <= kMaxQueuedBytes) {
      m_queuedBytes += bytes.size();
      m_outgoing.push_back(std::move(bytes));
      if (!m_writing) WriteNext();
      return true;
    }
    CloseSocket();
  }
  // The peer stopped reading. Reported on an I/O thread, as every other end.
  auto self = shared_from_this();
  boost::asio::post(m_socket.get_executor(), [self] { self->EndLink(CONNECTION_LOST_NETERROR, true); });
  return false;
}

void CLink::SendAndFinish(const CPdu& answer, int cause) {
  {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (m_open && m_finishCause < 0) m_finishCause = cause;
  }
  const bool sent = Send(answer);
  bool written;
  {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    written = m_outgoing.empty();
  }
  // Still queued: the last write ends the link.
  if (!sent || written) Finish(cause, true);
}

void CLink::WriteNext() {
  m_writing = true;
  const std::string& front = m_outgoing.front();
  auto self = shared_from_this();
  m_socket.async_write_some(boost::asio::buffer(front.data() + m_written, front.size() - m_written),
                            [self](const boost::system::error_code& error, std::size_t size) {
                              self->OnWritten(error, size);
                            });
}

void CLink::OnWritten(const boost::system::error_code& error, std::size_t size) {
  int finish = -1;
  {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    m_writing = false;
    if (!m_open) return;
    if (error) {
      finish = CONNECTION_LOST_NETERROR;
    } else {
      m_written += size;
      if (m_written == m_outgoing.front().size()) {
        m_queuedBytes -= m_written;
        m_written = 0;
        m_outgoing.pop_front();
      }
      if (!m_outgoing.empty()) {
        WriteNext();
        return;
      }
      finish = m_finishCause;
    }
  }
  if (finish >= 0) Finish(finish, true);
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

bool CLink::Reading() const {
  std::lock_guard<std::mutex> lock(m_socketMutex);
  return m_open && m_finishCause < 0;
}

bool CLink::CloseSocket() {
  if (!m_open) return false;
  m_open = false;
  boost::system::error_code ignored;
  m_socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  m_socket.close(ignored);
  return true;
}

void CLink::Finish(int cause, bool report) {
  {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (!CloseSocket()) return;
  }
  EndLink(cause, report);
}

void CLink::EndLink(int cause, bool report) {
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
