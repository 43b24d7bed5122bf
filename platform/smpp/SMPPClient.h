// The client side of an SMPP link (an ESME): binds to a message centre, sends
// messages (submit_sm, or submit_multi) and hands the messages the centre
// delivers (deliver_sm) to a callback. The socket work runs on a process-wide
// pool of I/O threads (SetClientThreads); Bind, Unbind and SendMessage block
// the calling thread until the centre answers or 10 seconds pass.
//
//   auto callbacks = std::make_shared<MyCallbacks>();   // a CESMECallback
//   libsmpp::CSMPPClient client(callbacks, "127.0.0.1", 2775, libsmpp::BIND_TYPE_TRANSCEIVER);
//   client.SetSystemId("esme");
//   if (client.Bind() == libsmpp::LOGIN_RESULT_OK) client.SendMessage("100", "200", "hello");
//
// The centre's enquire_link is answered, its unbind acknowledged (then
// OnConnectionLost), an unknown command or a request that does not read gets
// generic_nack, a PDU over kMaxPduLength its response with ESME_RINVMSGLEN,
// and only a command_length below 16, after which nothing can be framed,
// drops the link (OnConnectionLost, CONNECTION_LOST_BADPDU).
#pragma once

#include "SmppTypes.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace libsmpp {

// What a client reports; called on an I/O thread, never after the client's
// destructor returned, never two at once for one client.
class CESMECallback : public std::enable_shared_from_this<CESMECallback> {
public:
  virtual void OnConnectionLost(int cause) = 0;  // a ConnectionLostCause
  virtual void OnIncomingMessage(const std::string& from, const std::string& to, const std::string& content) = 0;
  virtual ~CESMECallback() = default;
};

class CLink;

class CSMPPClient {
public:
  CSMPPClient(std::shared_ptr<CESMECallback> callbacks, const std::string& serverIP, uint16_t serverPort,
              BindType bindMode);
  ~CSMPPClient();  // drops the link without unbind; waits for a callback in progress
  CSMPPClient(const CSMPPClient&) = delete;
  CSMPPClient& operator=(const CSMPPClient&) = delete;

  // The number of I/O threads shared by every client of the process; the pool
  // grows to it at once and never shrinks. 1 until set. A count of 0 or above
  // kMaxClientThreads is refused (false) before any thread is made.
  static constexpr unsigned kMaxClientThreads = 1024;
  static bool SetClientThreads(unsigned count);

  // Connects and binds; an earlier link of this client is dropped first.
  // LOGIN_RESULT_FAIL when the centre cannot be reached or does not answer.
  LoginResult Bind();
  // Sends unbind, waits for its answer, closes the link; no OnConnectionLost.
  void Unbind();
  bool IsBound() const;
  // DELIVERY_UNKNOWN_ERROR when not bound or without an answer,
  // DELIVERY_INV_SRC_ADDR / DELIVERY_INV_DEST_ADDR for an address longer than
  // SMPP allows, DELIVERY_REJECTED for a text that the settings cannot send.
  DeliveryResult SendMessage(const std::string& from, const std::string& to, const std::string& text);

  std::string GetServerIP() const;
  void SetServerIP(const std::string& value);
  uint16_t GetServerPort() const;
  void SetServerPort(uint16_t value);
  BindType GetBindMode() const;
  void SetBindMode(BindType value);
  std::string GetSystemId() const;
  void SetSystemId(const std::string& value);
  std::string GetSystemType() const;
  void SetSystemType(const std::string& value);
  std::string GetPassword() const;
  void SetPassword(const std::string& value);
  std::string GetAddressRange() const;
  void SetAddressRange(const std::string& value);
  __MessageSettings GetMessageSettings() const;
  void SetMessageSettings(const __MessageSettings& settings);

  // How long Bind, Unbind and SendMessage wait for the centre (10 s).
  void SetResponseTimeout(std::chrono::milliseconds timeout);

private:
  std::shared_ptr<CLink> Link() const;
  DeliveryResult SendPart(CLink& link, uint32_t command, const std::string& from, const std::string& to,
                          uint8_t dataCoding, uint8_t esmClass, const std::string& shortMessage,
                          const std::string& payload, std::chrono::milliseconds timeout);

  const std::shared_ptr<CESMECallback> m_callbacks;
  mutable std::mutex m_mutex;  // guards every field below
  std::string m_serverIP;
  uint16_t m_serverPort;
  BindType m_bindMode;
  std::string m_systemId, m_systemType, m_password, m_addressRange;
  __MessageSettings m_settings;
  std::chrono::milliseconds m_timeout{10000};
  std::shared_ptr<CLink> m_link;  // the current link, bound or on its way
  bool m_bound = false;
  uint8_t m_concatReference = 0;
};

}  // namespace libsmpp
