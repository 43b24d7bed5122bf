// The PDU reader against arbitrary bytes, as a link reads them: frames found
// one after another, each decoded; what decodes is written again and must read
// back the same, every field.
#include "Pdu.h"

#include <cstdlib>

namespace {

bool Same(const libsmpp::CPdu& a, const libsmpp::CPdu& b) {
  if (a.destinations.size() != b.destinations.size() || a.failed.size() != b.failed.size()) return false;
  for (std::size_t i = 0; i < a.destinations.size(); ++i)
    if (a.destinations[i].list != b.destinations[i].list || a.destinations[i].address != b.destinations[i].address)
      return false;
  for (std::size_t i = 0; i < a.failed.size(); ++i)
    if (a.failed[i].address != b.failed[i].address || a.failed[i].status != b.failed[i].status) return false;
  return a.commandId == b.commandId && a.commandStatus == b.commandStatus && a.sequence == b.sequence &&
         a.systemId == b.systemId && a.password == b.password && a.systemType == b.systemType &&
         a.addressRange == b.addressRange && a.sourceAddr == b.sourceAddr && a.destinationAddr == b.destinationAddr &&
         a.messageId == b.messageId && a.esmClass == b.esmClass && a.dataCoding == b.dataCoding &&
         a.shortMessage == b.shortMessage && a.messagePayload == b.messagePayload;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::size_t offset = 0;
  for (;;) {
    std::size_t length = 0;
    if (libsmpp::PeekFrame(data + offset, size - offset, length) != libsmpp::FrameState::Complete) break;
    libsmpp::CPdu pdu;
    // A failed response is read without its body, so it is not written back.
    if (libsmpp::DecodePdu(data + offset, length, pdu) == libsmpp::DecodeState::Ok && pdu.commandStatus == 0) {
      // Everything read fits SMPP's limits, so it is written without a throw.
      const std::string again = libsmpp::EncodePdu(pdu);
      libsmpp::CPdu back;
      if (libsmpp::DecodePdu(reinterpret_cast<const uint8_t*>(again.data()), again.size(), back) !=
              libsmpp::DecodeState::Ok ||
          !Same(back, pdu))
        std::abort();
    }
    offset += length;
  }
  return 0;
}
