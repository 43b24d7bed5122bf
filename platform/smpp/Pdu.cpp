#include "Pdu.h"

#include "UnpackTrace.h"

extern "C" {
#include <smpp34.h>
#include <smpp34_structs.h>
#include <smpp34_params.h>
#include <smpp34_heap.h>
}

#include <cstdlib>
#include <memory>
#include <unordered_set>

#include <cstring>
#include <mutex>
#include <stdexcept>

namespace libsmpp {

namespace {

std::mutex s_libraryMutex;  // smpp34_errno and smpp34_strerror are globals

// libsmpp34 leaks the lists it began when an unpack fails half way, so its
// allocations are followed while one runs and whatever is left of a failed
// one is freed here.
thread_local std::unordered_set<void*>* t_unpackAllocations = nullptr;

void* TrackedMalloc(size_t size) {
  void* memory = std::malloc(size);
  if (memory && t_unpackAllocations) t_unpackAllocations->insert(memory);
  return memory;
}

void* TrackedRealloc(void* old, size_t size) {
  void* memory = std::realloc(old, size);
  if (memory && t_unpackAllocations) {
    t_unpackAllocations->erase(old);
    t_unpackAllocations->insert(memory);
  }
  return memory;
}

void TrackedFree(void* memory) {
  if (t_unpackAllocations) t_unpackAllocations->erase(memory);
  std::free(memory);
}

void InstallAllocator() {
  static const smpp34_memory_functions s_functions = {TrackedMalloc, TrackedRealloc, TrackedFree};
  static const bool s_installed = (smpp34_set_memory_functions(&s_functions), true);
  (void)s_installed;
}

uint32_t ReadU32(const uint8_t* bytes) {
  return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

// C_OCTET fields hold the text and its zero byte.
template <std::size_t N>
void PutText(uint8_t (&field)[N], const std::string& text, const char* name) {
  if (text.size() >= N || text.find('\0') != std::string::npos)
    throw std::length_error(std::string("SMPP field ") + name + " is too long");
  std::memcpy(field, text.c_str(), text.size() + 1);
}

template <std::size_t N>
std::string GetText(const uint8_t (&field)[N]) {
  return std::string(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), N));
}

template <class Frame>
void PutHeader(Frame& frame, const CPdu& pdu) {
  frame.command_length = 0;
  frame.command_id = pdu.commandId;
  frame.command_status = pdu.commandStatus;
  frame.sequence_number = pdu.sequence;
}

template <class Frame>
std::string Pack(Frame& frame) {
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kMaxPduLength]);
  int length = 0;
  std::lock_guard<std::mutex> lock(s_libraryMutex);
  if (smpp34_pack(frame.command_id, buffer.get(), kMaxPduLength, &length, &frame) != 0)
    throw std::runtime_error(std::string("SMPP PDU refused: ") + smpp34_strerror);
  return std::string(reinterpret_cast<const char*>(buffer.get()), static_cast<std::size_t>(length));
}

// Unpacks into frame; the TLV and destination lists it allocates are freed by
// the caller through Release.
template <class Frame>
bool Unpack(Frame& frame, uint32_t commandId, const uint8_t* bytes, std::size_t length) {
  std::memset(&frame, 0, sizeof frame);
  std::unordered_set<void*> allocations;
  std::lock_guard<std::mutex> lock(s_libraryMutex);
  t_unpackAllocations = &allocations;
  const bool read = smpp34_unpack(commandId, &frame, bytes, static_cast<int>(length)) == 0;
  t_unpackAllocations = nullptr;
  if (!read) {
    for (void* memory : allocations) std::free(memory);
    std::memset(&frame, 0, sizeof frame);  // its lists are freed already
  }
  return read;
}

// libsmpp34 holds at most MAX_TLV_SIZE bytes of a TLV, while a message_payload
// may carry up to 64 KB: it is taken out here, and libsmpp34 reads a copy of
// the PDU without it. Empty when the PDU has no TLVs to take; a TLV that runs
// past the end stays for libsmpp34 to refuse.
std::string TakePayload(const uint8_t* bytes, std::size_t length, uint32_t commandId, std::string& payload) {
  std::size_t offset = 0;
  if (!FindTlvs(commandId, bytes + kPduHeaderLength, length - kPduHeaderLength, offset)) return std::string();
  std::size_t at = kPduHeaderLength + offset;
  std::string rest(reinterpret_cast<const char*>(bytes), at);
  bool found = false;
  while (at + 4 <= length) {
    const uint16_t tag = static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
    const std::size_t size = (std::size_t(bytes[at + 2]) << 8) | bytes[at + 3];
    if (at + 4 + size > length) break;
    if (tag != TLVID_message_payload)
      rest.append(reinterpret_cast<const char*>(bytes + at), 4 + size);
    else if (!found)
      payload.assign(reinterpret_cast<const char*>(bytes + at + 4), size);
    found = found || tag == TLVID_message_payload;
    at += 4 + size;
  }
  rest.append(reinterpret_cast<const char*>(bytes + at), length - at);
  for (std::size_t b = 0; b < 4; ++b) rest[b] = static_cast<char>(rest.size() >> (24 - 8 * b));
  return rest;
}

void AddPayload(tlv_t*& list, const std::string& payload) {
  if (payload.empty()) return;
  if (payload.size() > MAX_TLV_SIZE) throw std::length_error("SMPP message_payload is too long");
  tlv_t tlv;
  std::memset(&tlv, 0, sizeof tlv);
  tlv.tag = TLVID_message_payload;
  tlv.length = static_cast<uint16_t>(payload.size());
  std::memcpy(tlv.value.octet, payload.data(), payload.size());
  build_tlv(&list, &tlv);
}

template <class Frame>
void PutBind(Frame& frame, const CPdu& pdu) {
  PutText(frame.system_id, pdu.systemId, "system_id");
  PutText(frame.password, pdu.password, "password");
  PutText(frame.system_type, pdu.systemType, "system_type");
  frame.interface_version = SMPP_VERSION;
  PutText(frame.address_range, pdu.addressRange, "address_range");
}

template <class Frame>
void GetBind(const Frame& frame, CPdu& pdu) {
  pdu.systemId = GetText(frame.system_id);
  pdu.password = GetText(frame.password);
  pdu.systemType = GetText(frame.system_type);
  pdu.addressRange = GetText(frame.address_range);
}

// The fields that submit_sm, submit_multi and deliver_sm share.
template <class Frame>
void PutMessage(Frame& frame, const CPdu& pdu) {
  PutText(frame.source_addr, pdu.sourceAddr, "source_addr");
  frame.esm_class = pdu.esmClass;
  frame.data_coding = pdu.dataCoding;
  if (pdu.shortMessage.size() > sizeof frame.short_message) throw std::length_error("SMPP short_message is too long");
  frame.sm_length = static_cast<uint8_t>(pdu.shortMessage.size());
  std::memcpy(frame.short_message, pdu.shortMessage.data(), pdu.shortMessage.size());
  AddPayload(frame.tlv, pdu.messagePayload);
}

template <class Frame>
void GetMessage(const Frame& frame, CPdu& pdu) {
  pdu.sourceAddr = GetText(frame.source_addr);
  pdu.esmClass = frame.esm_class;
  pdu.dataCoding = frame.data_coding;
  pdu.shortMessage.assign(reinterpret_cast<const char*>(frame.short_message),
                          std::min<std::size_t>(frame.sm_length, sizeof frame.short_message));
}

// Written by hand: libsmpp34 refuses sequence number 0, which a generic_nack
// for an unreadable request may have to carry.
std::string PackHeaderOnly(const CPdu& pdu) {
  std::string bytes(kPduHeaderLength, '\0');
  const uint32_t fields[] = {static_cast<uint32_t>(kPduHeaderLength), pdu.commandId, pdu.commandStatus, pdu.sequence};
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<char>(fields[i] >> (24 - 8 * b));
  return bytes;
}

// Frames whose TLV list must be freed after packing or unpacking.
template <class Frame>
struct CTlvGuard {
  Frame& frame;
  ~CTlvGuard() { destroy_tlv(frame.tlv); }
};

// libsmpp34 reads only binds of interface_version 0x34; clients of later
// versions (0x50) bind to a 3.4 centre all the same. A copy with the version
// set to 0x34, or empty when the three texts before it do not end in the PDU.
std::string WithVersion34(const uint8_t* bytes, std::size_t length) {
  std::size_t offset = kPduHeaderLength;
  for (int text = 0; text < 3; ++text) {
    const void* end = std::memchr(bytes + offset, 0, length - offset);
    if (!end) return std::string();
    offset = static_cast<const uint8_t*>(end) - bytes + 1;
    if (offset >= length) return std::string();
  }
  std::string copy(reinterpret_cast<const char*>(bytes), length);
  copy[offset] = static_cast<char>(SMPP_VERSION);
  return copy;
}

// submit_sm and deliver_sm, in frames of their own types.
template <class Frame>
std::string EncodeMessage(const CPdu& pdu) {
  Frame f;
  std::memset(&f, 0, sizeof f);
  CTlvGuard<Frame> guard{f};
  PutHeader(f, pdu);
  PutText(f.destination_addr, pdu.destinationAddr, "destination_addr");
  PutMessage(f, pdu);
  return Pack(f);
}

template <class Frame>
bool DecodeMessage(const uint8_t* bytes, std::size_t length, CPdu& pdu) {
  Frame f;
  const bool read = Unpack(f, pdu.commandId, bytes, length);
  CTlvGuard<Frame> guard{f};
  GetMessage(f, pdu);
  pdu.destinationAddr = GetText(f.destination_addr);
  return read;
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
  InstallAllocator();
  switch (pdu.commandId) {
    case BIND_RECEIVER: { bind_receiver_t f; std::memset(&f, 0, sizeof f); PutHeader(f, pdu); PutBind(f, pdu); return Pack(f); }
    case BIND_TRANSMITTER: { bind_transmitter_t f; std::memset(&f, 0, sizeof f); PutHeader(f, pdu); PutBind(f, pdu); return Pack(f); }
    case BIND_TRANSCEIVER: { bind_transceiver_t f; std::memset(&f, 0, sizeof f); PutHeader(f, pdu); PutBind(f, pdu); return Pack(f); }
    case BIND_RECEIVER_RESP: { bind_receiver_resp_t f; std::memset(&f, 0, sizeof f); PutHeader(f, pdu); PutText(f.system_id, pdu.systemId, "system_id"); return Pack(f); }
    case BIND_TRANSMITTER_RESP: { bind_transmitter_resp_t f; std::memset(&f, 0, sizeof f); PutHeader(f, pdu); PutText(f.system_id, pdu.systemId, "system_id"); return Pack(f); }
    case BIND_TRANSCEIVER_RESP: { bind_transceiver_resp_t f; std::memset(&f, 0, sizeof f); PutHeader(f, pdu); PutText(f.system_id, pdu.systemId, "system_id"); return Pack(f); }
    case SUBMIT_SM: return EncodeMessage<submit_sm_t>(pdu);
    case DELIVER_SM: return EncodeMessage<deliver_sm_t>(pdu);
    case SUBMIT_MULTI: {
      submit_multi_t f;
      std::memset(&f, 0, sizeof f);
      CTlvGuard<submit_multi_t> guard{f};
      struct CDadGuard {
        submit_multi_t& frame;
        ~CDadGuard() { destroy_dad(frame.dest_addr_def); }
      } dads{f};
      PutHeader(f, pdu);
      const std::vector<CDestination>& destinations = pdu.destinations;
      if (destinations.size() > 255) throw std::length_error("SMPP submit_multi has too many destinations");
      // build_dad puts each entry first: the last one goes in first.
      for (auto each = destinations.rbegin(); each != destinations.rend(); ++each) {
        dad_t destination;
        std::memset(&destination, 0, sizeof destination);
        if (each->list) {
          destination.dest_flag = DFID_Distribution_List_Name;
          PutText(destination.value.dl_name, each->address, "dl_name");
        } else {
          destination.dest_flag = DFID_SME_Address;
          PutText(destination.value.sme.destination_addr, each->address, "destination_addr");
        }
        build_dad(&f.dest_addr_def, &destination);
      }
      f.number_of_dests = static_cast<uint8_t>(destinations.size());
      PutMessage(f, pdu);
      return Pack(f);
    }
    case SUBMIT_SM_RESP: { submit_sm_resp_t f; std::memset(&f, 0, sizeof f); PutHeader(f, pdu); PutText(f.message_id, pdu.messageId, "message_id"); return Pack(f); }
    case DELIVER_SM_RESP: { deliver_sm_resp_t f; std::memset(&f, 0, sizeof f); PutHeader(f, pdu); PutText(f.message_id, pdu.messageId, "message_id"); return Pack(f); }
    case SUBMIT_MULTI_RESP: {
      submit_multi_resp_t f;
      std::memset(&f, 0, sizeof f);
      struct CUdadGuard {
        submit_multi_resp_t& frame;
        ~CUdadGuard() { destroy_udad(frame.unsuccess_smes); }
      } udads{f};
      PutHeader(f, pdu);
      PutText(f.message_id, pdu.messageId, "message_id");
      if (pdu.failed.size() > 255) throw std::length_error("SMPP submit_multi_resp has too many failures");
      for (auto each = pdu.failed.rbegin(); each != pdu.failed.rend(); ++each) {  // as for submit_multi
        udad_t failure;
        std::memset(&failure, 0, sizeof failure);
        PutText(failure.destination_addr, each->address, "destination_addr");
        failure.error_status_code = each->status;
        build_udad(&f.unsuccess_smes, &failure);
      }
      f.no_unsuccess = static_cast<uint8_t>(pdu.failed.size());
      return Pack(f);
    }
    case UNBIND: return PackHeaderOnly(pdu);
    case UNBIND_RESP: return PackHeaderOnly(pdu);
    case ENQUIRE_LINK: return PackHeaderOnly(pdu);
    case ENQUIRE_LINK_RESP: return PackHeaderOnly(pdu);
    case GENERIC_NACK: return PackHeaderOnly(pdu);
    default:
      throw std::runtime_error("SMPP command not spoken by this library");
  }
}

DecodeState DecodePdu(const uint8_t* bytes, std::size_t length, CPdu& pdu) {
  InstallAllocator();
  pdu = CPdu();
  if (length < kPduHeaderLength || length > kMaxPduLength || ReadU32(bytes) != length) return DecodeState::Malformed;
  pdu.commandId = ReadU32(bytes + 4);
  pdu.commandStatus = ReadU32(bytes + 8);
  pdu.sequence = ReadU32(bytes + 12);
  if (!IsKnownCommand(pdu.commandId)) return DecodeState::UnknownCommand;
  // Responses that report a failure may come without a body.
  if ((pdu.commandId & GENERIC_NACK) && pdu.commandStatus != ESME_ROK) return DecodeState::Ok;
  std::string withoutPayload;
  if (pdu.commandId == SUBMIT_SM || pdu.commandId == DELIVER_SM || pdu.commandId == SUBMIT_MULTI) {
    withoutPayload = TakePayload(bytes, length, pdu.commandId, pdu.messagePayload);
    if (!withoutPayload.empty()) {
      bytes = reinterpret_cast<const uint8_t*>(withoutPayload.data());
      length = withoutPayload.size();
    }
  }
  if (!UnpackTraceFits(pdu.commandId, bytes + kPduHeaderLength, length - kPduHeaderLength))
    return DecodeState::Malformed;

  std::string bind;
  if (pdu.commandId == BIND_RECEIVER || pdu.commandId == BIND_TRANSMITTER || pdu.commandId == BIND_TRANSCEIVER) {
    bind = WithVersion34(bytes, length);
    if (bind.empty()) return DecodeState::Malformed;
    bytes = reinterpret_cast<const uint8_t*>(bind.data());
  }
  bool read = true;
  switch (pdu.commandId) {
    case BIND_RECEIVER: { bind_receiver_t f; read = Unpack(f, pdu.commandId, bytes, length); GetBind(f, pdu); break; }
    case BIND_TRANSMITTER: { bind_transmitter_t f; read = Unpack(f, pdu.commandId, bytes, length); GetBind(f, pdu); break; }
    case BIND_TRANSCEIVER: { bind_transceiver_t f; read = Unpack(f, pdu.commandId, bytes, length); GetBind(f, pdu); break; }
    case BIND_RECEIVER_RESP: { bind_receiver_resp_t f; read = Unpack(f, pdu.commandId, bytes, length); CTlvGuard<bind_receiver_resp_t> g{f}; pdu.systemId = GetText(f.system_id); break; }
    case BIND_TRANSMITTER_RESP: { bind_transmitter_resp_t f; read = Unpack(f, pdu.commandId, bytes, length); CTlvGuard<bind_transmitter_resp_t> g{f}; pdu.systemId = GetText(f.system_id); break; }
    case BIND_TRANSCEIVER_RESP: { bind_transceiver_resp_t f; read = Unpack(f, pdu.commandId, bytes, length); CTlvGuard<bind_transceiver_resp_t> g{f}; pdu.systemId = GetText(f.system_id); break; }
    case SUBMIT_SM: read = DecodeMessage<submit_sm_t>(bytes, length, pdu); break;
    case DELIVER_SM: read = DecodeMessage<deliver_sm_t>(bytes, length, pdu); break;
    case SUBMIT_MULTI: {
      submit_multi_t f;
      read = Unpack(f, pdu.commandId, bytes, length);
      CTlvGuard<submit_multi_t> g{f};
      GetMessage(f, pdu);
      // libsmpp34 lists them last first.
      for (const dad_t* each = f.dest_addr_def; each; each = each->next) {
        const bool list = each->dest_flag != DFID_SME_Address;
        pdu.destinations.insert(pdu.destinations.begin(),
                                {list, list ? GetText(each->value.dl_name) : GetText(each->value.sme.destination_addr)});
      }
      for (const CDestination& each : pdu.destinations)
        if (!each.list && pdu.destinationAddr.empty()) pdu.destinationAddr = each.address;
      destroy_dad(f.dest_addr_def);
      break;
    }
    case SUBMIT_SM_RESP: { submit_sm_resp_t f; read = Unpack(f, pdu.commandId, bytes, length); pdu.messageId = GetText(f.message_id); break; }
    case DELIVER_SM_RESP: { deliver_sm_resp_t f; read = Unpack(f, pdu.commandId, bytes, length); pdu.messageId = GetText(f.message_id); break; }
    case SUBMIT_MULTI_RESP: {
      submit_multi_resp_t f;
      read = Unpack(f, pdu.commandId, bytes, length);
      pdu.messageId = GetText(f.message_id);
      for (const udad_t* each = f.unsuccess_smes; each; each = each->next)  // last first
        pdu.failed.insert(pdu.failed.begin(), {GetText(each->destination_addr), each->error_status_code});
      // One destination: a failed one turns the answer into its error.
      if (!pdu.failed.empty()) pdu.commandStatus = pdu.failed.front().status;
      destroy_udad(f.unsuccess_smes);
      break;
    }
    default:
      break;  // header-only PDUs
  }
  return read ? DecodeState::Ok : DecodeState::Malformed;
}

}  // namespace libsmpp
