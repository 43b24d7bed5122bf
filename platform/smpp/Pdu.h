// SMPP 3.4 PDUs as bytes and back, written from the PDU layout (libsmpp34
// gives only the command and status numbers: its reader and writer trace every
// field into a fixed buffer that long lists overrun). The reader knows nothing
// of sockets: PeekFrame finds where a PDU ends in what has arrived so far,
// DecodePdu reads one whole PDU and never past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace libsmpp {

constexpr std::size_t kPduHeaderLength = 16;
// The longest PDU read: a message_payload at its SMPP limit of 64 KB with
// every other field of a message. What it sends stays far below (a
// message_payload of at most 1024 bytes).
constexpr std::size_t kMaxPduLength = 72 * 1024;

// One destination of a submit_multi: an SME address, or the name of a
// distribution list.
struct CDestination {
  bool list = false;
  std::string address;
};

// One unsuccess_sme of a submit_multi_resp; its address is written, not read.
struct CFailedDestination {
  std::string address;
  uint32_t status = 0;
};

// The fields of the PDUs this library speaks; each PDU fills what it has.
struct CPdu {
  uint32_t commandId = 0;
  uint32_t commandStatus = 0;
  uint32_t sequence = 0;
  // bind_*, and system_id of bind_*_resp (written, never read)
  std::string systemId, password, systemType, addressRange;
  // submit_sm, submit_multi, deliver_sm; message_id of their responses
  // (written, never read)
  std::string sourceAddr, destinationAddr, messageId;
  uint8_t esmClass = 0;
  uint8_t dataCoding = 0;
  std::string shortMessage;    // short_message, any bytes
  std::string messagePayload;  // the message_payload TLV, empty when absent
  // submit_multi: every destination, as written and read (destinationAddr is
  // then the first address)
  std::vector<CDestination> destinations;
  std::vector<CFailedDestination> failed;  // submit_multi_resp
};

enum class FrameState { Incomplete, Complete, TooLong, Bad };

// Looks at the start of what has arrived: Complete with the PDU's length once
// it is all there, TooLong with it once the header of a PDU longer than
// kMaxPduLength is there, Bad when its command_length is below the header.
FrameState PeekFrame(const uint8_t* bytes, std::size_t size, std::size_t& length);

enum class DecodeState { Ok, UnknownCommand, Malformed };

// Reads one whole PDU of `length` bytes. The header fields are filled even
// when the body is refused: UnknownCommand for a command this library does not
// speak, Malformed for a request whose body does not read by the SMPP 3.4
// layout (a field that runs past the body, a C-Octet string longer than its
// field, an sm_length over 254, an unknown dest_flag, bytes left after the
// last field or TLV) or whose sequence_number is 0. Header-only commands
// ignore any body. A response is judged by its header: of its body only the
// failures that a submit_multi_resp of status 0 lists are read (Malformed when
// that list is cut), the rest is passed over; one of status 0 whose command
// has a body is Malformed with sequence_number 0, as it answers no request.
DecodeState DecodePdu(const uint8_t* bytes, std::size_t length, CPdu& pdu);

// The bytes of a PDU with pdu's fields; a submit_sm_resp whose command_status
// is not 0 is its header alone. Throws std::length_error when a field is
// longer than SMPP allows, std::runtime_error for a command not listed here or
// a PDU with a body and sequence_number 0. Commands: the three binds and their
// responses, submit_sm, submit_multi, deliver_sm and their responses, unbind,
// enquire_link and their responses, generic_nack.
std::string EncodePdu(const CPdu& pdu);

// Whether this library can read the body of a command.
bool IsKnownCommand(uint32_t commandId);

}  // namespace libsmpp
