// The PDU reader and writer, the result table and the outgoing text rules:
// bytes in, values out, no sockets.
#include "AddressRange.h"
#include "MessageText.h"
#include "Pdu.h"
#include "SmppTypes.h"

extern "C" {
#include <smpp34.h>
}

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace libsmpp;

// Writes the PDU, reads the bytes back and returns what was read. Only the read state, the command
// and the sequence are checked here; the caller compares the fields it set. The checks are
// EXPECTs, so a failed read is reported and the half-filled result still goes back to the caller.
CPdu RoundTrip(const CPdu& pdu) {
  const std::string bytes = EncodePdu(pdu);
  CPdu back;
  EXPECT_EQ(DecodeState::Ok, DecodePdu(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), back));
  EXPECT_EQ(pdu.commandId, back.commandId);
  EXPECT_EQ(pdu.sequence, back.sequence);
  return back;
}

TEST(SmppPdu, BindsKeepEveryField) {
  for (uint32_t command : std::initializer_list<uint32_t>{BIND_RECEIVER, BIND_TRANSMITTER, BIND_TRANSCEIVER}) {
    CPdu bind;
    bind.commandId = command;
    bind.sequence = 7;
    // 15 characters, and the password below has 8: the longest that a bind request is read with,
    // so a limit set one too low shows here.
    bind.systemId = "fifteen-chars-x";
    bind.password = "secret12";
    bind.systemType = "VMS";
    bind.addressRange = "^34.*";
    const CPdu back = RoundTrip(bind);
    EXPECT_EQ(bind.systemId, back.systemId);
    EXPECT_EQ(bind.password, back.password);
    EXPECT_EQ(bind.systemType, back.systemType);
    EXPECT_EQ(bind.addressRange, back.addressRange);
  }
}

// The text holds zero bytes and ends in half a surrogate pair (D8 3D), so it comes back whole only
// if it is carried by its length and not checked or converted as Unicode. The explicit 8 is needed
// because the literal would otherwise end at its first zero.
TEST(SmppPdu, MessagesKeepEveryByteZerosIncluded) {
  const std::string ucs2("\x00h\x00i\x00\x00\xd8\x3d", 8);
  for (uint32_t command : std::initializer_list<uint32_t>{SUBMIT_SM, DELIVER_SM, SUBMIT_MULTI}) {
    CPdu message;
    message.commandId = command;
    // Near the top of SMPP's range of sequence numbers, which ends at 0x7FFFFFFF, so all four
    // bytes of the field are used.
    message.sequence = 0x7FFFFFFE;
    message.sourceAddr = "34600000001";
    message.destinationAddr = "34600000002";
    // submit_multi carries its addresses in the destination list. The check of destinationAddr
    // below still holds for it, because reading sets that field from the first destination.
    if (command == SUBMIT_MULTI) message.destinations = {{false, message.destinationAddr}};
    message.dataCoding = DATA_CODING_UNICODE;
    // The bit that announces a user data header. The text does not begin with one, so this also
    // shows that the flag and the contents are carried without being checked against each other.
    message.esmClass = 0x40;
    message.shortMessage = ucs2;
    const CPdu back = RoundTrip(message);
    EXPECT_EQ(ucs2, back.shortMessage) << command;
    EXPECT_EQ(message.sourceAddr, back.sourceAddr);
    EXPECT_EQ(message.destinationAddr, back.destinationAddr);
    EXPECT_EQ(DATA_CODING_UNICODE, back.dataCoding);
    EXPECT_EQ(0x40, back.esmClass);
  }
  // 603 bytes, more than the 254 a short_message may hold, so they travel in the message_payload
  // TLV. The "end" after 600 zeros would be lost if the value were cut at a zero or its length
  // taken wrongly.
  CPdu payload;
  payload.commandId = SUBMIT_SM;
  payload.sequence = 1;
  payload.messagePayload = std::string(600, '\0') + "end";
  EXPECT_EQ(payload.messagePayload, RoundTrip(payload).messagePayload);
}

// The first length, 0x1a, is 26: 16 bytes of header, 2 for "u", 3 for "pw", 1 for the empty
// system_type, 1 for the version, 2 for ton and npi and 1 for the empty address_range.
TEST(SmppPdu, BindsOfLaterVersionsAreRead) {
  // bind_transceiver "u"/"pw" with interface_version 0x50, as SMPP 5 clients send it.
  const uint8_t bind[] = {0, 0, 0, 0x1a, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 1, 'u', 0, 'p', 'w', 0, 0, 0x50, 0, 0, 0};
  CPdu pdu;
  ASSERT_EQ(DecodeState::Ok, DecodePdu(bind, sizeof bind, pdu));
  EXPECT_EQ("u", pdu.systemId);
  EXPECT_EQ("pw", pdu.password);
  // Texts that never end inside the PDU.
  const uint8_t cut[] = {0, 0, 0, 0x14, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 1, 'u', 'v', 'w', 'x'};
  // 20 bytes: the header and four letters with no zero after them. The search for the end of
  // system_id has to stop at the PDU's end.
  EXPECT_EQ(DecodeState::Malformed, DecodePdu(cut, sizeof cut, pdu));
}

// Zero is accepted for these commands only; a submit_sm with sequence 0 is refused both when read
// and when written, as later tests show. RoundTrip compares the sequence, so the zero must also
// survive.
TEST(SmppPdu, HeaderOnlyCommandsMayCarrySequenceZero) {
  for (uint32_t command : std::initializer_list<uint32_t>{UNBIND, UNBIND_RESP, ENQUIRE_LINK, ENQUIRE_LINK_RESP, GENERIC_NACK}) {
    CPdu pdu;
    pdu.commandId = command;
    pdu.sequence = 0;
    EXPECT_EQ(command, RoundTrip(pdu).commandId);
  }
}

// Each value is one byte over its limit: 16 for a system_id of 15, 21 for an address of 20, 255
// for a short message of 254. The exception has to be std::length_error; a sequence of 0 is
// reported by std::runtime_error instead.
TEST(SmppPdu, FieldsTooLongAreRefusedNotCut) {
  CPdu bind;
  bind.commandId = BIND_TRANSMITTER;
  bind.systemId = std::string(16, 'x');
  EXPECT_THROW(EncodePdu(bind), std::length_error);
  CPdu submit;
  submit.commandId = SUBMIT_SM;
  submit.destinationAddr = std::string(21, '1');
  EXPECT_THROW(EncodePdu(submit), std::length_error);
  // The address is put right first, or it would still be the one that throws and the short message
  // would go untested.
  submit.destinationAddr = "1";
  submit.shortMessage = std::string(255, 'a');
  EXPECT_THROW(EncodePdu(submit), std::length_error);
}

// PeekFrame judges a frame by its first bytes alone. A length below 16 is Bad as soon as its four
// bytes are there, while one above 73728 (0x12000, that is 65536 + 8192) stays Incomplete until
// the 16 header bytes have come. 0xFFFFFFFF must be read as unsigned, or it would look like a
// negative, too short length.
TEST(SmppPdu, FramesAreFoundAndBadLengthsRefused) {
  // The byte strings are built with explicit lengths, since most of them begin with a zero that
  // would end a plain literal.
  struct Case {
    std::string bytes;
    FrameState state;
    std::size_t length;
  } cases[] = {
      {std::string("\0\0\0", 3), FrameState::Incomplete, 0},
      {std::string("\0\0\0\x10", 4), FrameState::Incomplete, 16},
      {std::string("\0\0\0\x10", 4) + std::string(12, '\0'), FrameState::Complete, 16},
      {std::string("\0\0\0\x0f", 4) + std::string(12, '\0'), FrameState::Bad, 15},
      {std::string("\0\0\0\0", 4), FrameState::Bad, 0},
      {std::string("\0\x01\x00\x00", 4), FrameState::Incomplete, 65536},  // a 64 KB payload fits
      {std::string("\0\x01\x20\x00", 4) + std::string(12, '\0'), FrameState::Incomplete, 73728},
      // Longer: told once its header is there, so that it can be answered.
      {std::string("\0\x01\x20\x01", 4), FrameState::Incomplete, 73729},
      {std::string("\0\x01\x20\x01", 4) + std::string(12, '\0'), FrameState::TooLong, 73729},
      {std::string("\xff\xff\xff\xff", 4) + std::string(12, '\0'), FrameState::TooLong, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    std::size_t length = 0;
    EXPECT_EQ(c.state, PeekFrame(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), length))
        << c.bytes.size();
    // With fewer than four bytes there is no length to report, so the first case checks the state
    // alone.
    if (c.bytes.size() >= 4) {
      EXPECT_EQ(c.length, length);
    }
  }
}

// Three ways to fail: a command the reader does not know, a body that is missing, and a
// command_length that does not match the bytes handed over.
TEST(SmppPdu, UnknownCommandsAndBrokenBodiesAreTold) {
  const uint8_t unknown[] = {0, 0, 0, 16, 0, 0, 0, 0x44, 0, 0, 0, 0, 0, 0, 0, 9};
  CPdu pdu;
  EXPECT_EQ(DecodeState::UnknownCommand, DecodePdu(unknown, sizeof unknown, pdu));
  // The header is read although the command is unknown, so that an answer can carry the peer's
  // sequence number.
  EXPECT_EQ(9u, pdu.sequence);
  // A submit_sm cut after its header, and one whose length field lies.
  const uint8_t cut[] = {0, 0, 0, 16, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(DecodeState::Malformed, DecodePdu(cut, sizeof cut, pdu));
  // Claims 40 bytes while the array holds 16. The size passed to DecodePdu is the true one, so the
  // reader has what it needs to stay inside the array.
  const uint8_t lying[] = {0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(DecodeState::Malformed, DecodePdu(lying, sizeof lying, pdu));
}

// A PDU of the command with the body, sequence_number 7; the header's length
// is its own.
std::string Frame(uint32_t commandId, const std::string& body, uint32_t status = 0) {
  // Builds the header by hand instead of through EncodePdu, so a mistake shared by the writer and
  // the reader cannot hide itself.
  std::string pdu(kPduHeaderLength, '\0');
  const uint32_t fields[] = {static_cast<uint32_t>(kPduHeaderLength + body.size()), commandId, status, 7};
  // Most significant byte first: for a length of 0x0138 the shifts 24, 16, 8 and 0 give 00 00 01
  // 38.
  for (int f = 0; f < 4; ++f)
    for (int b = 0; b < 4; ++b) pdu[f * 4 + b] = static_cast<char>(fields[f] >> (24 - 8 * b));
  return pdu + body;
}

// The bytes of a hex text; spaces are passed over.
std::string FromHex(const std::string& hex) {
  // The spaces go first, so that the pairs are counted over digits only and a space may stand
  // anywhere.
  std::string bytes, digits;
  for (char c : hex)
    if (c != ' ') digits += c;
  // Stops before a last digit that has no partner; such a digit is dropped.
  for (std::size_t at = 0; at + 1 < digits.size(); at += 2)
    bytes += static_cast<char>(std::stoi(digits.substr(at, 2), nullptr, 16));
  return bytes;
}

// Gives an empty string for a count of zero.
std::string Repeat(const std::string& part, int count) {
  std::string all;
  for (int i = 0; i < count; ++i) all += part;
  return all;
}

// Lists as long as SMPP lets them be read whole: 255 destinations, 255
// failures, TLVs up to the PDU's end.
TEST(SmppPdu, LongListsAreReadWhole) {
  // Tag 0x1400, length 1, value x. 200 of these are far more than UnpackTraceFits passes: 650 +
  // 200 * 60 is 12650 against a budget of 1983. The Ok expected below therefore needs a reader
  // that does not turn such a body away on that ground.
  const std::string tlv("\x14\x00\x00\x01x", 5);
  // The ten zeros are the end of the destination, three one-byte fields from esm_class on, two
  // empty times and four more one-byte fields. Then come the length 2 and the text.
  const std::string message = std::string("\0\0\0", 3) + "source" + std::string("\0\0\0", 3) +
                              "destination" + std::string(1 + 3 + 2 + 4, '\0') + "\x02hi";
  // A submit_multi to SME addresses named by their index. The count is one byte, so 255 is the
  // most it can state. Nine zeros follow the list, not ten as above, because the last address
  // already brought its own end.
  const auto multi = [&](int destinations) {
    std::string body = std::string("\0\0\0", 3) + "source" + std::string(1, '\0') + static_cast<char>(destinations);
    for (int i = 0; i < destinations; ++i) body += std::string("\x01\x00\x00", 3) + std::to_string(i) + '\0';
    return body + std::string(3 + 2 + 4, '\0') + "\x02hi";
  };
  const struct {
    const char* name;
    std::string pdu;
    std::size_t destinations;
  } cases[] = {
      {"submit_sm, 200 TLVs", Frame(SUBMIT_SM, message + Repeat(tlv, 200)), 0},
      {"deliver_sm, 5000 TLVs", Frame(DELIVER_SM, message + Repeat(tlv, 5000)), 0},
      {"submit_multi, 255 destinations and 100 TLVs", Frame(SUBMIT_MULTI, multi(255) + Repeat(tlv, 100)), 255},
  };
  for (const auto& c : cases) {
    CPdu pdu;
    ASSERT_EQ(DecodeState::Ok, DecodePdu(reinterpret_cast<const uint8_t*>(c.pdu.data()), c.pdu.size(), pdu)) << c.name;
    EXPECT_EQ("hi", pdu.shortMessage) << c.name;
    // Must stop the test on a mismatch, because the loop below indexes by the expected count.
    ASSERT_EQ(c.destinations, pdu.destinations.size()) << c.name;
    // The addresses run from "0" to "254", so one that is lost, repeated or out of place shows at
    // its index.
    for (std::size_t i = 0; i < c.destinations; ++i) EXPECT_EQ(std::to_string(i), pdu.destinations[i].address);
  }
  // The longest answer to a submit_multi: 255 failures with addresses of 20 characters and a
  // message_id of 64. The statuses run from 0x45 to 0x143, so they differ from one another and the
  // later ones need more than one byte of the field.
  CPdu answer;
  answer.commandId = SUBMIT_MULTI_RESP;
  answer.sequence = 3;
  answer.messageId = std::string(64, 'm');
  for (int i = 0; i < 255; ++i) answer.failed.push_back({std::string(20, static_cast<char>('a' + i % 26)), 0x45u + i});
  const CPdu back = RoundTrip(answer);
  ASSERT_EQ(255u, back.failed.size());
  for (std::size_t i = 0; i < 255; ++i) EXPECT_EQ(answer.failed[i].status, back.failed[i].status) << i;
}

// The layout's limits for requests, as libsmpp34 1.14 refused them: each field
// at its longest reads, one byte more is refused; so are bytes after the last
// field.
TEST(SmppPdu, FieldsPastTheLayoutsLimitsAreRefused) {
  // A text of the given length with its closing zero; the limits in this test count the characters
  // without that zero.
  const auto text = [](std::size_t length) { return std::string(length, 'x') + '\0'; };
  // The three bytes before the range are interface_version 0x34, then ton and npi.
  const auto bind = [&](std::size_t id, std::size_t password, std::size_t type, std::size_t range) {
    return text(id) + text(password) + text(type) + std::string("\x34\0\0", 3) + text(range);
  };
  // time sets both schedule_delivery_time and validity_period. sm is the length byte as well as
  // the number of text bytes, so a case that wants the two to disagree cuts the finished body.
  const auto message = [&](std::size_t service, std::size_t source, std::size_t destination, std::size_t time,
                           std::size_t sm) {
    return text(service) + std::string(2, '\0') + text(source) + std::string(2, '\0') + text(destination) +
           std::string(3, '\0') + text(time) + text(time) + std::string(4, '\0') + static_cast<char>(sm) +
           std::string(sm, 's');
  };
  // Takes the single destination as raw bytes, flag included, so that a case can pass a wrong flag
  // or an overlong name. The short message is empty.
  const auto multi = [&](const std::string& destination) {
    return text(0) + std::string(2, '\0') + text(3) + '\x01' + destination + std::string(3, '\0') + text(0) +
           text(0) + std::string(4, '\0') + '\0';
  };
  // A body that reads well. The cases below add or remove bytes at its end, so the change alone
  // accounts for a refusal.
  const std::string ok = message(0, 3, 3, 0, 2);
  // The limits are 15, 8, 12 and 40 for a bind, and 5, 20, 20, 16 and 254 for a message. Bytes
  // after the last field must form whole TLVs: one or three are too few for the four bytes of tag
  // and length, while four zeros are a TLV of length 0 and pass. enquire_link has no fields, and
  // what follows its header is passed over.
  const struct {
    const char* name;
    std::string pdu;
    DecodeState expected;
  } cases[] = {
      {"bind at every limit", Frame(BIND_TRANSCEIVER, bind(15, 8, 12, 40)), DecodeState::Ok},
      {"system_id of 16", Frame(BIND_TRANSCEIVER, bind(16, 8, 12, 40)), DecodeState::Malformed},
      {"password of 9", Frame(BIND_RECEIVER, bind(1, 9, 0, 0)), DecodeState::Malformed},
      {"system_type of 13", Frame(BIND_TRANSMITTER, bind(1, 1, 13, 0)), DecodeState::Malformed},
      {"address_range of 41", Frame(BIND_TRANSCEIVER, bind(1, 1, 0, 41)), DecodeState::Malformed},
      {"bind with a byte after it", Frame(BIND_TRANSCEIVER, bind(1, 1, 0, 0) + "x"), DecodeState::Malformed},
      {"bind without its address_range", Frame(BIND_TRANSCEIVER, text(1) + text(1) + text(0) + "\x34"),
       DecodeState::Malformed},
      {"submit_sm at every limit", Frame(SUBMIT_SM, message(5, 20, 20, 16, 254)), DecodeState::Ok},
      {"service_type of 6", Frame(SUBMIT_SM, message(6, 3, 3, 0, 2)), DecodeState::Malformed},
      {"source_addr of 21", Frame(SUBMIT_SM, message(0, 21, 3, 0, 2)), DecodeState::Malformed},
      {"destination_addr of 21", Frame(DELIVER_SM, message(0, 3, 21, 0, 2)), DecodeState::Malformed},
      {"schedule_delivery_time of 17", Frame(SUBMIT_SM, message(0, 3, 3, 17, 2)), DecodeState::Malformed},
      {"sm_length of 255", Frame(SUBMIT_SM, message(0, 3, 3, 0, 255)), DecodeState::Malformed},
      {"sm_length past the end", Frame(SUBMIT_SM, ok.substr(0, ok.size() - 1)), DecodeState::Malformed},
      {"one byte after the short message", Frame(SUBMIT_SM, ok + "x"), DecodeState::Malformed},
      {"three bytes after it", Frame(DELIVER_SM, ok + "xyz"), DecodeState::Malformed},
      {"a TLV past the end", Frame(SUBMIT_SM, ok + std::string("\x14\0\0\x0a", 4) + "abc"), DecodeState::Malformed},
      {"an empty TLV", Frame(SUBMIT_SM, ok + std::string(4, '\0')), DecodeState::Ok},
      {"an SME address of 20", Frame(SUBMIT_MULTI, multi(std::string("\x01\0\0", 3) + text(20))), DecodeState::Ok},
      {"an SME address of 21", Frame(SUBMIT_MULTI, multi(std::string("\x01\0\0", 3) + text(21))),
       DecodeState::Malformed},
      {"a dl_name of 21", Frame(SUBMIT_MULTI, multi("\x02" + text(21))), DecodeState::Malformed},
      {"dest_flag 3", Frame(SUBMIT_MULTI, multi("\x03" + text(3))), DecodeState::Malformed},
      {"more destinations counted than given",
       Frame(SUBMIT_MULTI, text(0) + std::string(2, '\0') + text(3) + '\x03' + std::string("\x01\0\0", 3) + text(3)),
       DecodeState::Malformed},
      {"enquire_link with a body", Frame(ENQUIRE_LINK, "xy"), DecodeState::Ok},
  };
  for (const auto& c : cases) {
    CPdu pdu;
    EXPECT_EQ(c.expected, DecodePdu(reinterpret_cast<const uint8_t*>(c.pdu.data()), c.pdu.size(), pdu)) << c.name;
    // Checked for the refused cases too: the sequence has to be known before the body fails, so
    // that the refusal can name the request.
    EXPECT_EQ(7u, pdu.sequence) << c.name;
  }
  // SMPP numbers PDUs from 1: a body of sequence 0 is refused.
  std::string zero = Frame(SUBMIT_SM, ok);
  // Byte 15 is the lowest byte of the sequence. Frame wrote 7 there and zeros in the three bytes
  // before it, so this makes the whole number 0.
  zero[15] = '\0';
  CPdu pdu;
  EXPECT_EQ(DecodeState::Malformed, DecodePdu(reinterpret_cast<const uint8_t*>(zero.data()), zero.size(), pdu));
}

// A response is judged by its header. Of its body only the failures a
// submit_multi_resp lists are read: what a peer adds or leaves out past that
// (no body, an unused message_id, SMPP 5.0 optional parameters) changes
// nothing, and only a list cut short fails.
TEST(SmppPdu, ResponsesAreJudgedByTheirHeader) {
  const auto text = [](const std::string& value) { return value + '\0'; };
  const std::string tlv("\x04\x27\x00\x01\x02", 5);  // message_state
  // One entry of the list: ton, npi, the address with its zero, and the status 0x0b, which is
  // ESME_RINVDSTADR.
  const std::string failure = std::string(2, '\0') + text("201") + std::string("\0\0\0\x0b", 4);
  // status is what commandStatus must hold after reading, which is not always what the header
  // said. A submit_multi_resp with status 0 that lists one failure reads with that failure's
  // status, such as 0x0b for "201". With a status other than 0 the list is not read, so the last
  // case passes although its two failures are missing.
  const struct {
    const char* name;
    std::string pdu;
    DecodeState expected;
    uint32_t status;
  } cases[] = {
      {"submit_sm_resp without a body", Frame(SUBMIT_SM_RESP, ""), DecodeState::Ok, 0},
      {"submit_sm_resp, TLVs after message_id", Frame(SUBMIT_SM_RESP, text("m1") + tlv + tlv), DecodeState::Ok, 0},
      {"submit_sm_resp, message_id of 100", Frame(SUBMIT_SM_RESP, text(std::string(100, 'm'))), DecodeState::Ok, 0},
      {"submit_sm_resp, message_id without its zero", Frame(SUBMIT_SM_RESP, "abc"), DecodeState::Ok, 0},
      {"deliver_sm_resp without a body", Frame(DELIVER_SM_RESP, ""), DecodeState::Ok, 0},
      {"deliver_sm_resp, message_id abc", Frame(DELIVER_SM_RESP, text("abc")), DecodeState::Ok, 0},
      {"deliver_sm_resp, TLVs after message_id", Frame(DELIVER_SM_RESP, text("") + tlv), DecodeState::Ok, 0},
      {"bind_transceiver_resp without a body", Frame(BIND_TRANSCEIVER_RESP, ""), DecodeState::Ok, 0},
      {"bind_transceiver_resp, system_id of 30", Frame(BIND_TRANSCEIVER_RESP, text(std::string(30, 's'))),
       DecodeState::Ok, 0},
      {"bind_receiver_resp refused without a body", Frame(BIND_RECEIVER_RESP, "", ESME_RINVPASWD), DecodeState::Ok,
       ESME_RINVPASWD},
      {"submit_sm_resp refused with a message_id", Frame(SUBMIT_SM_RESP, text("9"), ESME_RSUBMITFAIL),
       DecodeState::Ok, ESME_RSUBMITFAIL},
      {"submit_multi_resp without a body", Frame(SUBMIT_MULTI_RESP, ""), DecodeState::Ok, 0},
      {"submit_multi_resp, message_id alone", Frame(SUBMIT_MULTI_RESP, text("m1")), DecodeState::Ok, 0},
      {"submit_multi_resp, no failures and TLVs", Frame(SUBMIT_MULTI_RESP, text("m1") + '\0' + tlv), DecodeState::Ok,
       0},
      {"submit_multi_resp, a failure and TLVs", Frame(SUBMIT_MULTI_RESP, text("m1") + '\x01' + failure + tlv),
       DecodeState::Ok, ESME_RINVDSTADR},
      {"submit_multi_resp, a failure of an address of 30",
       Frame(SUBMIT_MULTI_RESP,
             text("m1") + '\x01' + std::string(2, '\0') + text(std::string(30, '2')) + std::string("\0\0\0\x45", 4)),
       DecodeState::Ok, ESME_RSUBMITFAIL},
      {"submit_multi_resp counting two failures, one given", Frame(SUBMIT_MULTI_RESP, text("m1") + '\x02' + failure),
       DecodeState::Malformed, 0},
      {"submit_multi_resp, a failure cut in its status",
       Frame(SUBMIT_MULTI_RESP, text("m1") + '\x01' + failure.substr(0, failure.size() - 1)), DecodeState::Malformed,
       0},
      {"submit_multi_resp refused, its list cut", Frame(SUBMIT_MULTI_RESP, text("m1") + '\x02', ESME_RINVBNDSTS),
       DecodeState::Ok, ESME_RINVBNDSTS},
  };
  for (const auto& c : cases) {
    CPdu pdu;
    EXPECT_EQ(c.expected, DecodePdu(reinterpret_cast<const uint8_t*>(c.pdu.data()), c.pdu.size(), pdu)) << c.name;
    EXPECT_EQ(7u, pdu.sequence) << c.name;
    // A malformed response promises no status; the 0 in those rows is not compared.
    if (c.expected == DecodeState::Ok) {
      EXPECT_EQ(c.status, pdu.commandStatus) << c.name;
    }
  }
  // Status 0 and sequence_number 0 answers no request.
  std::string zero = Frame(SUBMIT_SM_RESP, "");
  zero[15] = '\0';
  CPdu pdu;
  EXPECT_EQ(DecodeState::Malformed, DecodePdu(reinterpret_cast<const uint8_t*>(zero.data()), zero.size(), pdu));
}

// Responses as peers expect them, and as this library wrote them when
// libsmpp34 wrote its PDUs: a submit_sm_resp that refuses is its header
// alone; the other responses keep their body whatever their status.
TEST(SmppPdu, ResponsesAreWrittenAsPeersExpectThem) {
  // text: the system_id of a bind response, else the message_id.
  const auto answer = [](uint32_t commandId, uint32_t status, uint32_t sequence, const std::string& text) {
    // The conditional below yields the chosen field itself, not a copy, so the assignment sets
    // systemId for the bind responses and messageId for the others.
    CPdu pdu;
    pdu.commandId = commandId;
    pdu.commandStatus = status;
    pdu.sequence = sequence;
    (commandId == BIND_RECEIVER_RESP || commandId == BIND_TRANSMITTER_RESP || commandId == BIND_TRANSCEIVER_RESP
         ? pdu.systemId
         : pdu.messageId) = text;
    return pdu;
  };
  // The first word is the length of the whole PDU: "smsc" and its zero make 16 + 5 = 21, or 0x15.
  // A refused submit_sm is 0x10 long even when an id was given, while a refused submit_multi is
  // 0x12, for an empty message_id and a failure count of 0.
  const struct {
    const char* name;
    CPdu pdu;
    const char* hex;
  } cases[] = {
      {"bind accepted", answer(BIND_TRANSCEIVER_RESP, ESME_ROK, 1, "smsc"),
       "00000015 80000009 00000000 00000001 736d736300"},
      {"bind refused", answer(BIND_RECEIVER_RESP, ESME_RINVPASWD, 3, "smsc"),
       "00000015 80000001 0000000e 00000003 736d736300"},
      {"bind too long", answer(BIND_TRANSMITTER_RESP, ESME_RINVMSGLEN, 0x4d, ""),
       "00000011 80000002 00000001 0000004d 00"},
      {"submit_sm accepted", answer(SUBMIT_SM_RESP, ESME_ROK, 9, "1"), "00000012 80000004 00000000 00000009 3100"},
      {"submit_sm refused, an id given", answer(SUBMIT_SM_RESP, ESME_RSUBMITFAIL, 7, "5"),
       "00000010 80000004 00000045 00000007"},
      {"submit_sm before a bind", answer(SUBMIT_SM_RESP, ESME_RINVBNDSTS, 5, ""), "00000010 80000004 00000004 00000005"},
      {"submit_multi before a bind", answer(SUBMIT_MULTI_RESP, ESME_RINVBNDSTS, 5, ""),
       "00000012 80000021 00000004 00000005 0000"},
      {"deliver_sm accepted", answer(DELIVER_SM_RESP, ESME_ROK, 5, ""), "00000011 80000005 00000000 00000005 00"},
      {"deliver_sm too long", answer(DELIVER_SM_RESP, ESME_RINVMSGLEN, 0x4d, ""),
       "00000011 80000005 00000001 0000004d 00"},
      {"enquire_link too long", answer(ENQUIRE_LINK_RESP, ESME_RINVMSGLEN, 0x4d, ""),
       "00000010 80000015 00000001 0000004d"},
      {"unknown command", answer(GENERIC_NACK, ESME_RINVCMDID, 9, ""), "00000010 80000000 00000003 00000009"},
  };
  // Compares whole PDUs, so a wrong length word or a stray byte after the last field fails as
  // well.
  for (const auto& c : cases) EXPECT_EQ(FromHex(c.hex), EncodePdu(c.pdu)) << c.name;
  // Sequence 0 is refused as before: the link writes generic_nack ESME_RSYSERR.
  EXPECT_THROW(EncodePdu(answer(SUBMIT_SM_RESP, ESME_RINVMSGLEN, 0, "")), std::runtime_error);
}

// Bytes peers sent that once crashed the reader: each reads to its state, its
// header read even when its body is refused so that the refusal carries the
// sequence_number.
TEST(SmppPdu, InputsThatCrashedTheReaderAreReadSafely) {
  // sequence is compared in the refused case too.
  const struct {
    const char* name;
    DecodeState expected;
    uint32_t sequence;
    const char* hex;
  } cases[] = {
      // submit_multi whose 20 TLVs overran libsmpp34's trace buffer.
      {"submit_multi, TLVs past its end", DecodeState::Malformed, 0x73,
       "000001380000002100000000000000735b00000000000000000000000000000000000001020000000000000000000d0000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000a01380000002100000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000021000000735b00000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000f944000000007f0000090000"},
      // bind_receiver_resp with a message_payload TLV: judged by its header,
      // its body passed over.
      {"bind_receiver_resp carrying a message_payload", DecodeState::Ok, 0x290000,
       "000000a5800000010000000000290000000424000a0000000000000000017c000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000010000000000000400290024000000000000"
       "00000000003101100000000000000000000000000000fffe00000000000000000000000000000000000000000000000000000000"
       "000000000000000000"},
  };
  for (const auto& c : cases) {
    const std::string bytes = FromHex(c.hex);
    std::size_t length = 0;
    // The length found here is what DecodePdu gets below, the same two steps a link takes. Without
    // a complete frame there is nothing to decode, so the test stops.
    ASSERT_EQ(FrameState::Complete, PeekFrame(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), length))
        << c.name;
    CPdu pdu;
    EXPECT_EQ(c.expected, DecodePdu(reinterpret_cast<const uint8_t*>(bytes.data()), length, pdu)) << c.name;
    EXPECT_EQ(c.sequence, pdu.sequence) << c.name;
    // Only a PDU that was read, and read with status 0, is written again: a refused one has no
    // complete fields, and a failed response is read without its body.
    if (c.expected != DecodeState::Ok || pdu.commandStatus != ESME_ROK) continue;
    // What reads is written back and reads the same.
    const std::string again = EncodePdu(pdu);
    CPdu back;
    ASSERT_EQ(DecodeState::Ok, DecodePdu(reinterpret_cast<const uint8_t*>(again.data()), again.size(), back)) << c.name;
    EXPECT_EQ(pdu.systemId, back.systemId) << c.name;
    EXPECT_EQ(pdu.messagePayload, back.messagePayload) << c.name;
  }
}

// The body of a submit_sm or deliver_sm from 100 to 200, from service_type
// to the short message.
std::string SubmitBody(const std::string& shortMessage) {
  // Texts that start with digits are joined on with + because "\x01" followed by "100" in one
  // literal would be taken as a single longer hex escape. The length is one byte, so the short
  // message may have 255 bytes at most.
  return std::string("\0\x01\x01", 3) + "100" + std::string("\0\x01\x01", 3) + "200" + std::string(1, '\0') +
         std::string(3, '\0') + std::string(2, '\0') + std::string(4, '\0') +
         static_cast<char>(shortMessage.size()) + shortMessage;
}

// Tag and length go high byte first: 0x0424 gives 04 24. The length has 16 bits, so a value may
// have up to 65535 bytes; a longer one would be written with a wrong length.
std::string Tlv(uint16_t tag, const std::string& value) {
  return std::string{static_cast<char>(tag >> 8), static_cast<char>(tag & 0xFF),
                     static_cast<char>(value.size() >> 8), static_cast<char>(value.size() & 0xFF)} +
         value;
}

TEST(SmppPdu, MessagePayloadsAreReadUpToTheSmppLimit) {
  std::string payload;
  // The pattern repeats after 251 bytes, a prime, so it does not line up with blocks of 256 or
  // 4096 bytes. A block that is lost, moved or copied twice then changes the contents and not just
  // the size.
  for (int i = 0; i < 65535; ++i) payload += static_cast<char>(i * 7 % 251);
  // Put on both sides of the largest payload, so that the reader has to step over a TLV before it
  // and land exactly on the one after it.
  const std::string other = Tlv(0x0204, std::string("\0\x05", 2));  // user_message_reference
  // The largest case is 65590 bytes in all: 16 of header, 23 of fixed fields, 65539 for the
  // payload TLV and 6 for each neighbour. Its length no longer fits in 16 bits, but is under the
  // frame limit of 73728.
  const struct {
    const char* name;
    std::string pdu;
    std::string payload;
  } cases[] = {
      {"5000 bytes", Frame(SUBMIT_SM, SubmitBody("") + Tlv(0x0424, payload.substr(0, 5000))), payload.substr(0, 5000)},
      {"65535 bytes between other TLVs",
       Frame(DELIVER_SM, SubmitBody("") + other + Tlv(0x0424, payload) + other), payload},
      {"the first of two", Frame(SUBMIT_SM, SubmitBody("") + Tlv(0x0424, "one") + Tlv(0x0424, "two")), "one"},
  };
  for (const auto& c : cases) {
    CPdu pdu;
    ASSERT_EQ(DecodeState::Ok, DecodePdu(reinterpret_cast<const uint8_t*>(c.pdu.data()), c.pdu.size(), pdu)) << c.name;
    EXPECT_EQ(c.payload, pdu.messagePayload) << c.name;
    EXPECT_EQ("100", pdu.sourceAddr) << c.name;
    EXPECT_EQ("200", pdu.destinationAddr) << c.name;
  }
  // A payload TLV that claims more than the PDU holds is still refused.
  std::string cut = Frame(SUBMIT_SM, SubmitBody("") + Tlv(0x0424, std::string(100, 'x')));
  // Leaves 90 of the 100 bytes that the TLV claims.
  cut.resize(cut.size() - 10);
  // The header must agree with the shorter PDU, or the mismatch of lengths could be what is
  // refused. The size goes from 143 to 133, so the lowest length byte is the only one to change.
  cut[3] = static_cast<char>(cut.size());
  CPdu pdu;
  EXPECT_EQ(DecodeState::Malformed, DecodePdu(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), pdu));
}

TEST(SmppPdu, SubmitMultiKeepsEveryDestination) {
  // Flag 1 marks an SME address, which has ton and npi before its text. A distribution list, flag
  // 2 below, has its name directly after the flag.
  const std::string sme201 = std::string("\x01\x01\x01", 3) + "201" + std::string(1, '\0');
  const std::string list = std::string("\x02", 1) + "staff" + std::string(1, '\0');
  const std::string sme202 = std::string("\x01\x01\x01", 3) + "202" + std::string(1, '\0');
  // The list stands between two addresses, so a reader that skipped ton and npi for it too would
  // lose its place and get the third destination wrong.
  const std::string body = std::string("\0\x01\x01", 3) + "100" + std::string(1, '\0') + "\x03" + sme201 + list +
                           sme202 + std::string(3 + 2 + 4, '\0') + "\x02hi";
  const std::string bytes = Frame(SUBMIT_MULTI, body);
  CPdu pdu;
  ASSERT_EQ(DecodeState::Ok, DecodePdu(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), pdu));
  ASSERT_EQ(3u, pdu.destinations.size());
  EXPECT_EQ("201", pdu.destinations[0].address);
  EXPECT_FALSE(pdu.destinations[0].list);
  EXPECT_EQ("staff", pdu.destinations[1].address);
  EXPECT_TRUE(pdu.destinations[1].list);
  EXPECT_EQ("202", pdu.destinations[2].address);
  // The single-address field holds the first destination, so code that looks at this field alone
  // still finds an address.
  EXPECT_EQ("201", pdu.destinationAddr);
  EXPECT_EQ("hi", pdu.shortMessage);

  // Its answer lists the destinations that failed, each with its status.
  CPdu answer;
  answer.commandId = SUBMIT_MULTI_RESP;
  // The same sequence that Frame writes, since the two PDUs are compared byte for byte.
  answer.sequence = 7;
  answer.messageId = "m1";
  answer.failed = {{"201", ESME_RINVDSTADR}, {"staff", ESME_RINVDLNAME}};
  // An entry has ton and npi as zeros, for the list name as well, because a failure is given as
  // address and status only. The five bytes after a name are its closing zero and the four of the
  // status.
  const std::string expected =
      Frame(SUBMIT_MULTI_RESP, "m1" + std::string(1, '\0') + "\x02" + std::string(2, '\0') + "201" +
                                   std::string("\0\0\0\0\x0b", 5) + std::string(2, '\0') + "staff" +
                                   std::string("\0\0\0\0\x34", 5));
  EXPECT_EQ(expected, EncodePdu(answer));
}

// A text that is no valid expression, such as "+34600" or "346[", is compared literally. A
// back-reference, a look-ahead or a repeat count of 1001 makes Parse return null instead. The
// range with three nested stars against forty letters would keep a backtracking matcher busy for
// an impractical time.
TEST(SmppAddressRange, MatchesInLinearTimeOrIsRefused) {
  // takes has no meaning where parsed is false, and is not looked at there.
  const struct {
    const char* range;
    const char* address;
    bool parsed;
    bool takes;
  } cases[] = {
      {"", "34600000001", true, true},
      {"^346.*", "34600000001", true, true},
      {"^346.*", "44600000001", true, false},
      {"346", "34600000001", true, false},       // the whole address must match
      {"346\\d+", "34600000001", true, true},
      {"+34600", "+34600", true, true},          // no expression: compared as it stands
      {"+34600", "34600", true, false},
      {"346[", "346[", true, true},
      {"(a*)*(a*)*(a*)*c", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true, false},
      {"(a)\\1", "aa", false, false},            // back-references need backtracking
      {"(?=3)346", "346", false, false},
      {"a{2,1001}", "aa", false, false},
  };
  for (const auto& c : cases) {
    const auto range = CAddressRange::Parse(c.range);
    ASSERT_EQ(c.parsed, range != nullptr) << c.range;
    if (range) {
      EXPECT_EQ(c.takes, range->Takes(c.address)) << c.range << " " << c.address;
    }
  }
}

// Works as long as the enumerators run without gaps from the first to the last, as they do now. A
// new one placed between them and left out of the table fails here, because its fallback status
// reads back as another result.
TEST(SmppResults, EveryResultGoesToAStatusAndBack) {
  for (int r = LOGIN_RESULT_OK; r <= LOGIN_RESULT_FAIL; ++r)
    EXPECT_EQ(r, StatusToLoginResult(LoginResultToStatus(static_cast<LoginResult>(r))));
  for (int r = DELIVERY_OK; r <= DELIVERY_UNKNOWN_ERROR; ++r)
    EXPECT_EQ(r, StatusToDeliveryResult(DeliveryResultToStatus(static_cast<DeliveryResult>(r))));
  // Neither status has a row, so both must come back as the general failure of their kind.
  EXPECT_EQ(LOGIN_RESULT_FAIL, StatusToLoginResult(ESME_RSYSERR));
  EXPECT_EQ(DELIVERY_UNKNOWN_ERROR, StatusToDeliveryResult(ESME_RTHROTTLED));
  EXPECT_STREQ("LOGIN_RESULT_FAIL", libSMPP_LoginResultToString(5));
  // 6 is the first value past the list, and -1 must not be used as an index.
  EXPECT_EQ(nullptr, libSMPP_LoginResultToString(6));
  EXPECT_EQ(nullptr, libSMPP_DeliveryResultToString(-1));
}

TEST(SmppOutgoing, SettingsDecideHowATextIsSent) {
  __MessageSettings settings;
  // One object serves all the calls, so PrepareOutgoing has to replace what the last call left:
  // the split below gives 3 parts, not 4.
  COutgoing out;
  ASSERT_TRUE(PrepareOutgoing(settings, std::string(254, 'a'), 1, out));
  EXPECT_EQ(1u, out.parts.size());
  // 255 is one over the default limit, and with neither splitting nor payload switched on there is
  // no other way to send it.
  EXPECT_FALSE(PrepareOutgoing(settings, std::string(255, 'a'), 1, out));

  // A part of 16 bytes gives 6 to the header and 10 to the text, so the 23 characters go out as
  // 10, 10 and 3.
  settings.MaxMessageLength = 16;
  settings.EnableMessageConcatenation = true;
  ASSERT_TRUE(PrepareOutgoing(settings, "0123456789abcdefghijKLM", 9, out));
  ASSERT_EQ(3u, out.parts.size());
  EXPECT_EQ(0x40, out.esmClass);
  // The header is 05 (bytes that follow), 00 (concatenation with an 8-bit reference), 03 (its
  // length), then the reference 9 passed in, the total of 3 and the part's number, counted from 1.
  EXPECT_EQ(std::string("\x05\x00\x03\x09\x03\x02", 6) + "abcdefghij", out.parts[1]);
  EXPECT_EQ(std::string("\x05\x00\x03\x09\x03\x03", 6) + "KLM", out.parts[2]);

  settings.EnablePayload = true;  // payload wins over splitting
  ASSERT_TRUE(PrepareOutgoing(settings, std::string(1024, 'p'), 1, out));
  EXPECT_EQ(std::string(1024, 'p'), out.payload);
  // 2613750 bytes, too many for the 65535 of a message_payload and also for 255 parts of 10 bytes,
  // so neither way of sending a long text can take it.
  EXPECT_FALSE(PrepareOutgoing(settings, std::string(1025 * 10 * 255, 'p'), 1, out));

  // Fresh settings, so the limit of 16 and the switches set above do not carry over.
  __MessageSettings ucs2;
  ucs2.DeliverDataCoding = DATA_CODING_UNICODE;
  ucs2.BigEndianUnicode = false;
  ASSERT_TRUE(PrepareOutgoing(ucs2, std::string("\x00h\x00i", 4), 1, out));
  // The bytes of each pair change places: 00 68 00 69 becomes 68 00 69 00.
  EXPECT_EQ(std::string("h\x00i\x00", 4), out.parts[0]);
  EXPECT_EQ(DATA_CODING_UNICODE, out.dataCoding);

  __MessageSettings packed;
  packed.EnableGSM7bitPacking = true;
  ASSERT_TRUE(PrepareOutgoing(packed, "hello", 1, out));
  // Five septets are 35 bits, so they still take five bytes. The first is 0x68 with the lowest bit
  // of 0x65 on top, giving E8; the last holds the three bits left of "o", giving 06.
  EXPECT_EQ(std::string("\xe8\x32\x9b\xfd\x06"), out.parts[0]);
  packed.DeliverDataCoding = DATA_CODING_LATIN1;  // not a GSM text: sent as it is
  ASSERT_TRUE(PrepareOutgoing(packed, "hello", 1, out));
  EXPECT_EQ("hello", out.parts[0]);
}

}  // namespace
