/*
 * Runs an ESME session: Bind opens a connection and logs in, SendMessage sends over it, and Unbind
 * or the destructor ends it. Every method that talks to the centre first copies what it needs
 * under m_mutex and then waits with the mutex free, so getters, setters and other senders are not
 * held up by a slow centre. Bind stores the new link only after the centre has accepted the login;
 * until then the client counts as unbound. Messages from the centre arrive in the handler that
 * Bind gives to the link, which passes them to the callback and then answers.
 */
#include "SMPPClient.h"

#include "IoPool.h"
#include "Link.h"
#include "MessageText.h"

extern "C" {
#include <smpp34.h>
}

#include <boost/asio/connect.hpp>

#include <stdexcept>

namespace libsmpp {

namespace {

constexpr std::size_t kAddressLength = 20;  // source_addr and destination_addr, without the zero byte

// A value that is neither receiver nor transmitter binds as a transceiver.
uint32_t BindCommand(BindType mode) {
  switch (mode) {
    case BIND_TYPE_RECEIVER: return BIND_RECEIVER;
    case BIND_TYPE_TRANSMITTER: return BIND_TRANSMITTER;
    default: return BIND_TRANSCEIVER;
  }
}

// Opens a TCP connection on the I/O pool; throws on failure.
boost::asio::ip::tcp::socket Connect(const std::string& host, uint16_t port) {
  // The resolve and connect below block the calling thread; the shared context is there for the
  // socket's later asynchronous work.
  boost::asio::io_context& context = IoContext();
  boost::asio::ip::tcp::resolver resolver(context);
  boost::asio::ip::tcp::socket socket(context);
  boost::asio::connect(socket, resolver.resolve(host, std::to_string(port)));
  // Without this, Nagle's algorithm could hold back a small PDU until earlier data is
  // acknowledged.
  socket.set_option(boost::asio::ip::tcp::no_delay(true));
  return socket;
}

}  // namespace

CSMPPClient::CSMPPClient(std::shared_ptr<CESMECallback> callbacks, const std::string& serverIP,
                         uint16_t serverPort, BindType bindMode)
    : m_callbacks(std::move(callbacks)), m_serverIP(serverIP), m_serverPort(serverPort), m_bindMode(bindMode) {}

CSMPPClient::~CSMPPClient() {
  // Link() has released m_mutex by the time Close runs. Close may wait for a callback in progress,
  // and one that calls a getter of this client would deadlock if the mutex were still held.
  if (std::shared_ptr<CLink> link = Link()) link->Close();
}

bool CSMPPClient::SetClientThreads(unsigned count) {
  if (count == 0 || count > kMaxClientThreads) return false;
  EnsureIoThreads(count);
  return true;
}

// The returned copy keeps the link alive for the caller even if Bind or Unbind takes it out of the
// client meanwhile.
std::shared_ptr<CLink> CSMPPClient::Link() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_link;
}

LoginResult CSMPPClient::Bind() {
  CPdu bind;
  std::string host;
  uint16_t port;
  std::chrono::milliseconds timeout;
  std::shared_ptr<CLink> old;
  {
    // One lock for the whole copy, so a setter on another thread cannot change the fields halfway
    // through it.
    std::lock_guard<std::mutex> lock(m_mutex);
    bind.commandId = BindCommand(m_bindMode);
    bind.systemId = m_systemId;
    bind.password = m_password;
    bind.systemType = m_systemType;
    bind.addressRange = m_addressRange;
    host = m_serverIP;
    port = m_serverPort;
    timeout = m_timeout;
    // Moving leaves m_link null, so from here on SendMessage and IsBound see an unbound client,
    // and a Bind that fails below does not bring the earlier link back.
    old = std::move(m_link);
    m_bound = false;
  }
  if (old) old->Close();
  // Fields SMPP cannot carry are refused before anything is sent.
  if (bind.systemId.size() > 15) return LOGIN_RESULT_INVALIDUSR;
  // These limits leave out the terminating zero: a password of 8 characters passes, one of 9 is
  // refused.
  if (bind.password.size() > 8) return LOGIN_RESULT_INVALIDPWD;
  if (bind.addressRange.size() > 40) return LOGIN_RESULT_INVALIDADDR;
  if (bind.systemType.size() > 12) return LOGIN_RESULT_FAIL;

  std::shared_ptr<CLink> link;
  try {
    link = std::make_shared<CLink>(Connect(host, port));
  } catch (const std::exception&) {
    return LOGIN_RESULT_FAIL;
  }
  // The handlers hold the callback object itself and not the client, so they touch no client
  // field.
  const std::shared_ptr<CESMECallback> callbacks = m_callbacks;
  // Weak, so that a handler kept by the link does not keep the link itself alive.
  const std::weak_ptr<CLink> weakLink = link;
  // Fixed for the life of this link: a later SetMessageSettings changes the byte order of incoming
  // text only after the next Bind.
  const bool bigEndian = GetMessageSettings().BigEndianUnicode;
  // Started before the bind is sent, so that its answer can be read.
  link->Start(
      [callbacks, weakLink, bigEndian](const CPdu& pdu) {
        std::shared_ptr<CLink> self = weakLink.lock();
        if (!self) return;
        CPdu answer;
        // The centre matches an answer to its request by this number.
        answer.sequence = pdu.sequence;
        if (pdu.commandId != DELIVER_SM) {
          answer.commandId = GENERIC_NACK;
          answer.commandStatus = ESME_RINVCMDID;
          self->Send(answer);
          return;
        }
        std::string content = pdu.messagePayload.empty() ? pdu.shortMessage : pdu.messagePayload;
        // SMPP carries this coding high byte first: the letter A arrives as 00 41 and, unless
        // big-endian text is wanted, is handed on as 41 00.
        if (pdu.dataCoding == DATA_CODING_UNICODE && !bigEndian) SwapBytePairs(content);
        // The callback runs before the answer is sent, so the centre gets its deliver_sm_resp only
        // once the message has been handled.
        callbacks->OnIncomingMessage(pdu.sourceAddr, pdu.destinationAddr, content);
        answer.commandId = DELIVER_SM_RESP;
        self->Send(answer);
      },
      [callbacks](int cause) { callbacks->OnConnectionLost(cause); });

  CPdu response;
  if (!link->Request(bind, response, timeout)) {
    link->Close();
    return LOGIN_RESULT_FAIL;
  }
  const LoginResult result = StatusToLoginResult(response.commandStatus);
  if (result != LOGIN_RESULT_OK) {
    link->Close();
    return result;
  }
  // From here on other threads can send over the link.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_link = link;
  m_bound = true;
  return result;
}

// Takes the link out of the client before talking to the centre, so new sends fail at once and a
// second Unbind finds nothing to do.
void CSMPPClient::Unbind() {
  std::shared_ptr<CLink> link;
  std::chrono::milliseconds timeout;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    link = std::move(m_link);
    m_bound = false;
    timeout = m_timeout;
  }
  if (!link) return;
  CPdu unbind, response;
  unbind.commandId = UNBIND;
  // The result is not looked at, since the link is closed whether or not the centre answers.
  link->Request(unbind, response, timeout);
  link->Close();
}

bool CSMPPClient::IsBound() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A link that drops does not reset m_bound, so the link itself is asked too.
  return m_bound && m_link && m_link->IsOpen();
}

DeliveryResult CSMPPClient::SendMessage(const std::string& from, const std::string& to, const std::string& text) {
  std::shared_ptr<CLink> link;
  __MessageSettings settings;
  std::chrono::milliseconds timeout;
  uint8_t reference;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bound) link = m_link;
    settings = m_settings;
    timeout = m_timeout;
    // Counted up on each call, even for one that is refused below, so that long messages sent at
    // the same time carry different numbers. It is 8 bits wide and goes from 255 back to 0.
    reference = ++m_concatReference;
  }
  if (!link || !link->IsOpen()) return DELIVERY_UNKNOWN_ERROR;
  if (from.size() > kAddressLength) return DELIVERY_INV_SRC_ADDR;
  if (to.size() > kAddressLength) return DELIVERY_INV_DEST_ADDR;

  COutgoing outgoing;
  if (!PrepareOutgoing(settings, text, reference, outgoing)) return DELIVERY_REJECTED;
  const uint32_t command = settings.EnableSubmitMulti ? SUBMIT_MULTI : SUBMIT_SM;
  // Each part waits for its answer before the next one goes out, and the timeout applies to each:
  // three parts at 10 seconds may take 30. The first failure ends the loop, but parts already
  // accepted stay with the centre.
  for (const std::string& part : outgoing.parts) {
    // The text travels in one field only: when there is a payload, short_message is left empty.
    const DeliveryResult result = SendPart(*link, command, from, to, outgoing.dataCoding, outgoing.esmClass,
                                           outgoing.payload.empty() ? part : std::string(), outgoing.payload, timeout);
    if (result != DELIVERY_OK) return result;
  }
  return DELIVERY_OK;
}

DeliveryResult CSMPPClient::SendPart(CLink& link, uint32_t command, const std::string& from, const std::string& to,
                                     uint8_t dataCoding, uint8_t esmClass, const std::string& shortMessage,
                                     const std::string& payload, std::chrono::milliseconds timeout) {
  CPdu submit, response;
  submit.commandId = command;
  submit.sourceAddr = from;
  submit.destinationAddr = to;
  // A submit_multi names its receiver in this list, here as a single SME address and not a
  // distribution list.
  if (command == SUBMIT_MULTI) submit.destinations = {{false, to}};
  submit.dataCoding = dataCoding;
  submit.esmClass = esmClass;
  submit.shortMessage = shortMessage;
  submit.messagePayload = payload;
  if (!link.Request(submit, response, timeout)) return DELIVERY_UNKNOWN_ERROR;
  // A generic_nack rejects the PDU as such, so its status is not read as a verdict on the message.
  if (response.commandId == GENERIC_NACK) return DELIVERY_UNKNOWN_ERROR;
  return StatusToDeliveryResult(response.commandStatus);
}

std::string CSMPPClient::GetServerIP() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_serverIP;
}

// Like the other connection and login setters, this takes effect at the next Bind; an open link
// stays as it is.
void CSMPPClient::SetServerIP(const std::string& value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_serverIP = value;
}

uint16_t CSMPPClient::GetServerPort() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_serverPort;
}

void CSMPPClient::SetServerPort(uint16_t value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_serverPort = value;
}

BindType CSMPPClient::GetBindMode() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bindMode;
}

void CSMPPClient::SetBindMode(BindType value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bindMode = value;
}

std::string CSMPPClient::GetSystemId() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_systemId;
}

void CSMPPClient::SetSystemId(const std::string& value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_systemId = value;
}

std::string CSMPPClient::GetSystemType() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_systemType;
}

void CSMPPClient::SetSystemType(const std::string& value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_systemType = value;
}

std::string CSMPPClient::GetPassword() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_password;
}

void CSMPPClient::SetPassword(const std::string& value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_password = value;
}

std::string CSMPPClient::GetAddressRange() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_addressRange;
}

void CSMPPClient::SetAddressRange(const std::string& value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_addressRange = value;
}

__MessageSettings CSMPPClient::GetMessageSettings() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_settings;
}

void CSMPPClient::SetMessageSettings(const __MessageSettings& settings) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_settings = settings;
}

// Read once at the start of Bind, Unbind and SendMessage, so a wait already in progress keeps its
// old limit.
void CSMPPClient::SetResponseTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_timeout = timeout;
}

}  // namespace libsmpp
