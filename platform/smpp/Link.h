// One SMPP connection, either side: reads PDUs on the I/O threads, matches
// responses to the requests waiting for them (by sequence_number and
// command), and answers by itself what needs no one else (enquire_link,
// unbind, a command it cannot read, a PDU longer than kMaxPduLength). The
// other requests go to the owner's handler.
// Writes never block: they queue on the link, and a peer that leaves more
// than kMaxQueuedBytes unread loses its link, so that it holds up no other.
#pragma once

#include "Pdu.h"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace libsmpp {

class CLink : public std::enable_shared_from_this<CLink> {
public:
  static constexpr std::size_t kMaxQueuedBytes = 1 << 20;

  using RequestHandler = std::function<void(const CPdu&)>;
  using ClosedHandler = std::function<void(int cause)>;  // a ConnectionLostCause

  explicit CLink(boost::asio::ip::tcp::socket socket);
  CLink(const CLink&) = delete;
  CLink& operator=(const CLink&) = delete;

  // Begins reading. The handlers run on I/O threads, one at a time, never
  // after Close returned; onClosed runs once when the peer ends the link.
  void Start(RequestHandler onRequest, ClosedHandler onClosed);

  // Sends the request under a new sequence number and waits for its
  // response, its own command's or a generic_nack (always a failure: one of
  // status 0 comes as ESME_RSYSERR); false when the link closed or nothing
  // came in time.
  bool Request(CPdu request, CPdu& response, std::chrono::milliseconds timeout);
  // Queues as it stands (responses); false when the link is closed.
  bool Send(const CPdu& pdu);
  // Closes without calling onClosed; waits for a handler in progress, so it
  // must not be called from one.
  void Close();
  bool IsOpen() const;

private:
  struct CWaiter {
    uint32_t command = 0;  // of the request
    bool done = false;
    bool answered = false;
    CPdu response;
  };

  void ReadMore();
  void OnRead(const boost::system::error_code& error, std::size_t size);
  void Dispatch(const uint8_t* bytes, std::size_t length);
  void RefuseTooLong(const uint8_t* header);
  void EndWaiter(CPdu response);
  bool SendBytes(std::string bytes);
  // Sends the answer, then ends the link with cause once it is written.
  void SendAndFinish(const CPdu& answer, int cause);
  void WriteNext();  // under m_socketMutex
  void OnWritten(const boost::system::error_code& error, std::size_t size);
  bool Reading() const;  // open and not ending after an unbind
  bool CloseSocket();    // under m_socketMutex; false when closed already
  void Finish(int cause, bool report);
  void EndLink(int cause, bool report);  // after CloseSocket

  boost::asio::ip::tcp::socket m_socket;
  mutable std::mutex m_socketMutex;  // every use of m_socket, m_open and the write queue
  bool m_open = true;
  std::deque<std::string> m_outgoing;  // the front one is being written
  std::size_t m_written = 0;           // of the front one
  std::size_t m_queuedBytes = 0;
  bool m_writing = false;
  int m_finishCause = -1;  // >= 0: the link ends with it once m_outgoing is written
  std::vector<uint8_t> m_received;  // I/O thread only, as is m_skipping
  std::size_t m_skipping = 0;       // bytes of a refused PDU still to come
  uint8_t m_chunk[4096];

  std::mutex m_waitMutex;  // m_waiters, m_sequence
  std::condition_variable m_answered;
  std::map<uint32_t, std::shared_ptr<CWaiter>> m_waiters;
  uint32_t m_sequence = 0;

  std::recursive_mutex m_handlerMutex;  // held while a handler runs
  RequestHandler m_onRequest;
  ClosedHandler m_onClosed;
  bool m_quiet = false;
};

}  // namespace libsmpp
