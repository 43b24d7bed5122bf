// The PDU reader against arbitrary bytes, as a link reads them: frames found
// one after another, each decoded; what decodes is written again and must read
// back the same.
#include "Pdu.h"

#include <cstdlib>

namespace {

bool SameDestinations(const libsmpp::CPdu& a, const libsmpp::CPdu& b) {
  if (a.destinations.size() != b.destinations.size()) return false;
  for (std::size_t i = 0; i < a.destinations.size(); ++i)
    if (a.destinations[i].list != b.destinations[i].list || a.destinations[i].address != b.destinations[i].address)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::size_t offset = 0;
  for (;;) {
    std::size_t length = 0;
    if (libsmpp::PeekFrame(data + offset, size - offset, length) != libsmpp::FrameState::Complete) break;
    libsmpp::CPdu pdu;
    if (libsmpp::DecodePdu(data + offset, length, pdu) == libsmpp::DecodeState::Ok && pdu.commandStatus == 0) {
      try {
        const std::string again = libsmpp::EncodePdu(pdu);
        libsmpp::CPdu back;
        if (libsmpp::DecodePdu(reinterpret_cast<const uint8_t*>(again.data()), again.size(), back) !=
                libsmpp::DecodeState::Ok ||
            back.shortMessage != pdu.shortMessage || back.sourceAddr != pdu.sourceAddr ||
            back.messagePayload != pdu.messagePayload || !SameDestinations(back, pdu))
          std::abort();
      } catch (const std::exception&) {
        // fields the reader accepted but SMPP cannot carry back (over-long ones)
      }
    }
    offset += length;
  }
  return 0;
}
