// The message-centre side of SMPP (an SMSC): listens on a port, lets its
// callback decide every bind and every message a client submits, reports
// clients that go away, and delivers messages to bound clients.
//
//   auto callbacks = std::make_shared<MyCentre>();    // a CSMSCCallback
//   libsmpp::CSMPPServer server(callbacks, 2775, 0);
//   if (server.Start() == 0) server.SendMessage("100", "34600000001", "hello");
//
// Each session has a worker thread of its own that calls the callback, so a
// callback that takes its time (a login waiting for a script's answer) holds
// up only its own session. Binds and submits are answered with the result
// table of SmppTypes.h; a submit_multi is delivered once per destination and
// its answer lists the destinations that failed. A request whose body does
// not read (a bind field longer than SMPP allows among them) is answered with
// generic_nack and the session goes on; a bind whose address range cannot be
// matched in linear time is refused (LOGIN_RESULT_INVALIDADDR) without asking
// the callback. An accepted message gets the session's next message_id ("1",
// "2", ...); a refused one gets none, its submit_sm_resp being its header.
#pragma once

#include "SmppTypes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace libsmpp {

// What a server asks; called on session worker threads, never after Stop
// returned. Calls for one session come one at a time.
class CSMSCCallback : public std::enable_shared_from_this<CSMSCCallback> {
public:
  virtual LoginResult ValidateUser(uint32_t connectionId, BindType bindType, const std::string& systemId,
                                   const std::string& password, const std::string& addressRange) = 0;
  virtual DeliveryResult DeliverMessage(uint32_t connectionId, const std::string& from, const std::string& to,
                                        const std::string& content) = 0;
  virtual void OnUserDisconnected(uint32_t connectionId, const std::string& systemId, DisconnectReason reason) = 0;
  virtual ~CSMSCCallback() = default;
};

class CSMPPServer {
public:
  // `flags` is reserved and must be 0.
  CSMPPServer(std::shared_ptr<CSMSCCallback> callbacks, uint16_t port, int flags);
  ~CSMPPServer();  // Stop()
  CSMPPServer(const CSMPPServer&) = delete;
  CSMPPServer& operator=(const CSMPPServer&) = delete;

  // data_coding of the messages SendMessage delivers (0 until set).
  void SetEnconding(int dataCoding);
  // 0 once listening; -1 when the port cannot be opened. Port 0 takes a free one.
  int Start();
  // Stops listening, closes every session and waits for every callback in
  // progress to return.
  void Stop();
  bool IsRunning() const;
  uint16_t Port() const;

  // A deliver_sm to a bound receiver or transceiver whose address range
  // matches the whole of `to` (a regular expression matched in linear time,
  // see AddressRange.h; empty matches all); waits up to 10 s for its answer.
  // DELIVERY_INV_DEST_ADDR when no session takes `to`.
  DeliveryResult SendMessage(const std::string& from, const std::string& to, const std::string& text);

  struct CState;

private:
  const std::shared_ptr<CState> m_state;  // shared with the accept handler
};

}  // namespace libsmpp
