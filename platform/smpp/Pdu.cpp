#include "Pdu.h"

extern "C" {
#include <smpp34.h>
}

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace libsmpp {

namespace {

// The longest text of each C-Octet field, its zero byte left out.
constexpr std::size_t kSystemId = 15, kPassword = 8, kSystemType = 12, kAddressRange = 40;
constexpr std::size_t kServiceType = 5, kAddress = 20, kTime = 16, kMessageId = 64;
constexpr std::size_t kShortMessage = 254;
constexpr uint8_t kSmeAddress = 1, kDistributionList = 2;  // dest_flag

uint32_t ReadU32(const uint8_t* bytes) {
  return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

// A cursor over a body that fails, rather than reads past, at its end.
class CReader {
public:
  CReader(const uint8_t* body, std::size_t size) : m_at(body), m_end(body + size) {}

  std::size_t Left() const { return static_cast<std::size_t>(m_end - m_at); }

  bool Byte(uint8_t& value) {
    if (Left() < 1) return false;
    value = *m_at++;
    return true;
  }
  bool Skip(std::size_t count) {
    if (Left() < count) return false;
    m_at += count;
    return true;
  }
  bool Bytes(std::size_t count, std::string& value) {
    if (Left() < count) return false;
    value.assign(reinterpret_cast<const char*>(m_at), count);
    m_at += count;
    return true;
  }
  // A C-Octet string of any length passed over, its zero byte included.
  bool SkipText() {
    const void* zero = std::memchr(m_at, 0, Left());
    if (!zero) return false;
    m_at = static_cast<const uint8_t*>(zero) + 1;
    return true;
  }
  // A C-Octet string of at most `longest` characters and its zero byte.
  bool Text(std::size_t longest, std::string& value) {
    const void* zero = std::memchr(m_at, 0, std::min(Left(), longest + 1));
    if (!zero) return false;
    const std::size_t length = static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - m_at);
    return Bytes(length, value) && Skip(1);
  }
  bool U16(uint16_t& value) {
    if (Left() < 2) return false;
    value = static_cast<uint16_t>((m_at[0] << 8) | m_at[1]);
    m_at += 2;
    return true;
  }
  bool U32(uint32_t& value) {
    if (Left() < 4) return false;
    value = ReadU32(m_at);
    m_at += 4;
    return true;
  }

private:
  const uint8_t* m_at;
  const uint8_t* m_end;
};

// The TLVs that end a message, each whole within it. It keeps its first
// message_payload; the others carry nothing this library uses.
bool ReadTlvs(CReader& body, CPdu& message) {
  bool payload = false;
  while (body.Left() > 0) {
    uint16_t tag = 0, length = 0;
    if (!body.U16(tag) || !body.U16(length)) return false;
    if (tag == TLVID_message_payload && !payload) {
      if (!body.Bytes(length, message.messagePayload)) return false;
      payload = true;
    } else if (!body.Skip(length)) {
      return false;
    }
  }
  return true;
}

bool ReadBind(CReader& body, CPdu& pdu) {
  // Any interface_version: clients of later versions (0x50) bind to a 3.4
  // centre all the same.
  return body.Text(kSystemId, pdu.systemId) && body.Text(kPassword, pdu.password) &&
         body.Text(kSystemType, pdu.systemType) && body.Skip(3) &&  // interface_version, addr_ton, addr_npi
         body.Text(kAddressRange, pdu.addressRange) && body.Left() == 0;
}

// esm_class up to the short message, and the TLVs after it.
bool ReadMessageFields(CReader& body, CPdu& pdu) {
  std::string time;
  uint8_t length = 0;
  return body.Byte(pdu.esmClass) && body.Skip(2) &&          // protocol_id, priority_flag
         body.Text(kTime, time) && body.Text(kTime, time) &&  // schedule_delivery_time, validity_period
         body.Skip(2) &&                                      // registered_delivery, replace_if_present_flag
         body.Byte(pdu.dataCoding) && body.Skip(1) &&         // sm_default_msg_id
         body.Byte(length) && length <= kShortMessage && body.Bytes(length, pdu.shortMessage) && ReadTlvs(body, pdu);
}

bool ReadMessage(CReader& body, CPdu& pdu) {
  std::string serviceType;
  return body.Text(kServiceType, serviceType) && body.Skip(2) && body.Text(kAddress, pdu.sourceAddr) &&
         body.Skip(2) && body.Text(kAddress, pdu.destinationAddr) && ReadMessageFields(body, pdu);
}

bool ReadSubmitMulti(CReader& body, CPdu& pdu) {
  std::string serviceType;
  uint8_t count = 0;
  if (!body.Text(kServiceType, serviceType) || !body.Skip(2) || !body.Text(kAddress, pdu.sourceAddr) ||
      !body.Byte(count))
    return false;
  for (unsigned i = 0; i < count; ++i) {
    uint8_t flag = 0;
    CDestination destination;
    if (!body.Byte(flag)) return false;
    if (flag == kSmeAddress) {
      if (!body.Skip(2) || !body.Text(kAddress, destination.address)) return false;  // after ton and npi
    } else if (flag == kDistributionList) {
      destination.list = true;
      if (!body.Text(kAddress, destination.address)) return false;
    } else {
      return false;
    }
    if (!destination.list && pdu.destinationAddr.empty()) pdu.destinationAddr = destination.address;
    pdu.destinations.push_back(std::move(destination));
  }
  return ReadMessageFields(body, pdu);
}

// Of a submit_multi_resp only the status of each unsuccess_sme is used: its
// message_id and the addresses are passed over whatever their length, and so
// is what follows the list. A body that ends before no_unsuccess lists no
// failure; a list cut short cannot be read.
bool ReadFailures(CReader& body, CPdu& pdu) {
  uint8_t count = 0;
  if (!body.SkipText() || !body.Byte(count)) return true;
  for (unsigned i = 0; i < count; ++i) {
    CFailedDestination failure;
    if (!body.Skip(2) || !body.SkipText() || !body.U32(failure.status)) return false;  // after ton and npi
    pdu.failed.push_back(failure);
  }
  // One destination: a failed one turns the answer into its error.
  if (!pdu.failed.empty()) pdu.commandStatus = pdu.failed.front().status;
  return true;
}

bool ReadBody(CReader& body, CPdu& pdu) {
  switch (pdu.commandId) {
    case BIND_RECEIVER: case BIND_TRANSMITTER: case BIND_TRANSCEIVER:
      return ReadBind(body, pdu);
    case SUBMIT_SM: case DELIVER_SM:
      return ReadMessage(body, pdu);
    case SUBMIT_MULTI:
      return ReadSubmitMulti(body, pdu);
    case SUBMIT_MULTI_RESP:
      return ReadFailures(body, pdu);
    default:
      // Header-only PDUs, and responses whose body holds nothing this library
      // uses (system_id, message_id): judged by their header alone.
      return true;
  }
}

// A PDU's bytes as they are written.
class CWriter {
public:
  explicit CWriter(const CPdu& pdu) {
    for (uint32_t field : {uint32_t(0), pdu.commandId, pdu.commandStatus, pdu.sequence}) U32(field);
  }

  void Byte(uint8_t value) { m_bytes.push_back(static_cast<char>(value)); }
  void U16(uint16_t value) {
    Byte(static_cast<uint8_t>(value >> 8));
    Byte(static_cast<uint8_t>(value));
  }
  void U32(uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) Byte(static_cast<uint8_t>(value >> shift));
  }
  void Text(const std::string& text, std::size_t longest, const char* name) {
    if (text.size() > longest || text.find('\0') != std::string::npos)
      throw std::length_error(std::string("SMPP field ") + name + " is too long");
    m_bytes.append(text.c_str(), text.size() + 1);
  }
  void Bytes(const std::string& bytes) { m_bytes += bytes; }

  std::string Done() {
    if (m_bytes.size() > kMaxPduLength) throw std::length_error("SMPP PDU is too long");
    for (int b = 0; b < 4; ++b) m_bytes[b] = static_cast<char>(m_bytes.size() >> (24 - 8 * b));
    return std::move(m_bytes);
  }

private:
  std::string m_bytes;
};

void WriteBind(CWriter& out, const CPdu& pdu) {
  out.Text(pdu.systemId, kSystemId, "system_id");
  out.Text(pdu.password, kPassword, "password");
  out.Text(pdu.systemType, kSystemType, "system_type");
  out.Byte(SMPP_VERSION);
  out.U16(0);  // addr_ton, addr_npi
  out.Text(pdu.addressRange, kAddressRange, "address_range");
}

// esm_class up to the short message, and the message_payload TLV.
void WriteMessageFields(CWriter& out, const CPdu& pdu) {
  out.Byte(pdu.esmClass);
  out.U16(0);           // protocol_id, priority_flag
  out.U16(0);           // schedule_delivery_time, validity_period: both empty
  out.U16(0);           // registered_delivery, replace_if_present_flag
  out.Byte(pdu.dataCoding);
  out.Byte(0);          // sm_default_msg_id
  if (pdu.shortMessage.size() > kShortMessage) throw std::length_error("SMPP short_message is too long");
  out.Byte(static_cast<uint8_t>(pdu.shortMessage.size()));
  out.Bytes(pdu.shortMessage);
  if (pdu.messagePayload.empty()) return;
  if (pdu.messagePayload.size() > 0xFFFF) throw std::length_error("SMPP message_payload is too long");
  out.U16(TLVID_message_payload);
  out.U16(static_cast<uint16_t>(pdu.messagePayload.size()));
  out.Bytes(pdu.messagePayload);
}

void WriteBody(CWriter& out, const CPdu& pdu) {
  switch (pdu.commandId) {
    case BIND_RECEIVER: case BIND_TRANSMITTER: case BIND_TRANSCEIVER:
      WriteBind(out, pdu);
      return;
    case BIND_RECEIVER_RESP: case BIND_TRANSMITTER_RESP: case BIND_TRANSCEIVER_RESP:
      out.Text(pdu.systemId, kSystemId, "system_id");
      return;
    case SUBMIT_SM: case DELIVER_SM:
      out.Text("", kServiceType, "service_type");
      out.U16(0);  // source_addr_ton, source_addr_npi
      out.Text(pdu.sourceAddr, kAddress, "source_addr");
      out.U16(0);
      out.Text(pdu.destinationAddr, kAddress, "destination_addr");
      WriteMessageFields(out, pdu);
      return;
    case SUBMIT_MULTI:
      out.Text("", kServiceType, "service_type");
      out.U16(0);
      out.Text(pdu.sourceAddr, kAddress, "source_addr");
      if (pdu.destinations.size() > 255) throw std::length_error("SMPP submit_multi has too many destinations");
      out.Byte(static_cast<uint8_t>(pdu.destinations.size()));
      for (const CDestination& each : pdu.destinations) {
        out.Byte(each.list ? kDistributionList : kSmeAddress);
        if (!each.list) out.U16(0);  // dest_addr_ton, dest_addr_npi
        out.Text(each.address, kAddress, each.list ? "dl_name" : "destination_addr");
      }
      WriteMessageFields(out, pdu);
      return;
    case SUBMIT_SM_RESP:
      // Its body is not returned with a command_status other than 0.
      if (pdu.commandStatus == ESME_ROK) out.Text(pdu.messageId, kMessageId, "message_id");
      return;
    case DELIVER_SM_RESP:
      out.Text(pdu.messageId, 0, "message_id");
      return;
    case SUBMIT_MULTI_RESP:
      out.Text(pdu.messageId, kMessageId, "message_id");
      if (pdu.failed.size() > 255) throw std::length_error("SMPP submit_multi_resp has too many failures");
      out.Byte(static_cast<uint8_t>(pdu.failed.size()));
      for (const CFailedDestination& each : pdu.failed) {
        out.U16(0);
        out.Text(each.address, kAddress, "destination_addr");
        out.U32(each.status);
      }
      return;
    default:
      return;
  }
}

bool HasBody(uint32_t commandId) {
  switch (commandId) {
    case UNBIND: case UNBIND_RESP: case ENQUIRE_LINK: case ENQUIRE_LINK_RESP: case GENERIC_NACK:
      return false;
    default:
      return true;
  }
}

}  // namespace

FrameState PeekFrame(const uint8_t* bytes, std::size_t size, std::size_t& length) {
  if (size < 4) return FrameState::Incomplete;
  length = ReadU32(bytes);
  if (length < kPduHeaderLength) return FrameState::Bad;
  if (length > kMaxPduLength) return size >= kPduHeaderLength ? FrameState::TooLong : FrameState::Incomplete;
  return size >= length ? FrameState::Complete : FrameState::Incomplete;
}

bool IsKnownCommand(uint32_t commandId) {
  switch (commandId) {
    case BIND_RECEIVER: case BIND_TRANSMITTER: case BIND_TRANSCEIVER:
    case BIND_RECEIVER_RESP: case BIND_TRANSMITTER_RESP: case BIND_TRANSCEIVER_RESP:
    case SUBMIT_SM: case SUBMIT_SM_RESP: case SUBMIT_MULTI: case SUBMIT_MULTI_RESP:
    case DELIVER_SM: case DELIVER_SM_RESP: case UNBIND: case UNBIND_RESP:
    case ENQUIRE_LINK: case ENQUIRE_LINK_RESP: case GENERIC_NACK:
      return true;
    default:
      return false;
  }
}

std::string EncodePdu(const CPdu& pdu) {
  if (!IsKnownCommand(pdu.commandId)) throw std::runtime_error("SMPP command not spoken by this library");
  CWriter out(pdu);
  WriteBody(out, pdu);
  // SMPP numbers PDUs from 1; only a generic_nack for an unreadable request,
  // or another header-only PDU, may carry 0.
  if (HasBody(pdu.commandId) && pdu.sequence == 0) throw std::runtime_error("SMPP PDU refused: sequence_number 0");
  return out.Done();
}

DecodeState DecodePdu(const uint8_t* bytes, std::size_t length, CPdu& pdu) {
  pdu = CPdu();
  if (length < kPduHeaderLength || length > kMaxPduLength || ReadU32(bytes) != length) return DecodeState::Malformed;
  pdu.commandId = ReadU32(bytes + 4);
  pdu.commandStatus = ReadU32(bytes + 8);
  pdu.sequence = ReadU32(bytes + 12);
  if (!IsKnownCommand(pdu.commandId)) return DecodeState::UnknownCommand;
  if (!HasBody(pdu.commandId)) return DecodeState::Ok;
  // A response that reports a failure is its header alone, body or none.
  if ((pdu.commandId & GENERIC_NACK) && pdu.commandStatus != ESME_ROK) return DecodeState::Ok;
  CReader body(bytes + kPduHeaderLength, length - kPduHeaderLength);
  CPdu read = pdu;
  if (pdu.sequence == 0 || !ReadBody(body, read)) return DecodeState::Malformed;
  pdu = std::move(read);
  return DecodeState::Ok;
}

}  // namespace libsmpp
