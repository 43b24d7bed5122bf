// The SMPP library's vocabulary: the enumerations that cross into scripts as
// integers, their names, the message settings, and the one table that turns
// login and delivery results into SMPP command_status values and back (both
// sides of a link read it, so a refusal means the same thing on each).
#pragma once

#include <cstdint>

namespace libsmpp {

enum BindType { BIND_TYPE_RECEIVER = 0, BIND_TYPE_TRANSMITTER = 1, BIND_TYPE_TRANSCEIVER = 2 };

enum LoginResult {
  LOGIN_RESULT_OK = 0,
  LOGIN_RESULT_INVALIDUSR = 1,
  LOGIN_RESULT_INVALIDPWD = 2,
  LOGIN_RESULT_INVALIDADDR = 3,
  LOGIN_RESULT_INVALIDCMD = 4,
  LOGIN_RESULT_FAIL = 5
};

enum DeliveryResult {
  DELIVERY_OK = 0,
  DELIVERY_REJECTED = 1,
  DELIVERY_INV_SRC_ADDR = 2,
  DELIVERY_INV_DEST_ADDR = 3,
  DELIVERY_UNKNOWN_ERROR = 4
};

enum DisconnectReason { DISCONNECT_REASON_UNBIND = 0, DISCONNECT_REASON_KICKED = 1, DISCONNECT_REASON_NETERROR = 2 };

enum DataCoding {
  DATA_CODING_DEFAULT = 0,
  DATA_CODING_GSM0338 = 2,
  DATA_CODING_LATIN1 = 3,
  DATA_CODING_UNICODE = 8,
  DATA_CODING_UTF8 = 11
};

// Causes given to CESMECallback::OnConnectionLost.
enum ConnectionLostCause {
  CONNECTION_LOST_UNBOUND = 0,   // the server sent unbind
  CONNECTION_LOST_NETERROR = 1,  // the socket closed or failed
  CONNECTION_LOST_BADPDU = 2     // the peer sent a command_length below 16
};

// How a client sends what it is given. Contents pass byte for byte; nothing
// is transcoded.
//   DeliverDataCoding          data_coding of the messages sent
//   ServerDefaultEncoding      what data_coding 0 stands for at the server:
//                              with DeliverDataCoding 0, GSM7 packing applies
//                              when this is 0 or DATA_CODING_GSM0338
//   EnableGSM7bitPacking       pack GSM texts (bytes below 0x80) in 7-bit septets
//   MaxMessageLength           longest short_message (at most 254); longer texts
//                              go in message_payload, or split, or are refused
//   EnableMessageConcatenation split long texts in parts with a UDH
//   EnablePayload              long texts go whole in message_payload
//   EnableSubmitMulti          send as submit_multi to one destination
//   BigEndianUnicode           UCS-2 as given; false swaps each byte pair of
//                              UCS-2 contents both ways
struct __MessageSettings {
  uint32_t DeliverDataCoding = DATA_CODING_DEFAULT;
  uint32_t ServerDefaultEncoding = DATA_CODING_DEFAULT;
  bool EnableGSM7bitPacking = false;
  uint32_t MaxMessageLength = 254;
  bool EnableMessageConcatenation = false;
  bool EnablePayload = false;
  bool EnableSubmitMulti = false;
  bool BigEndianUnicode = true;
};

// The enumerator's name, or null for a value outside the enumeration.
const char* libSMPP_LoginTypeToString(int value);
const char* libSMPP_LoginResultToString(int value);
const char* libSMPP_DeliveryResultToString(int value);
const char* libSMPP_DisconnectReasonToString(int value);

// The result table.
uint32_t LoginResultToStatus(LoginResult result);
LoginResult StatusToLoginResult(uint32_t status);
uint32_t DeliveryResultToStatus(DeliveryResult result);
DeliveryResult StatusToDeliveryResult(uint32_t status);

}  // namespace libsmpp
