// How a text becomes the short messages of a submit under the message
// settings, and the byte-order swap of UCS-2. No sockets here.
#pragma once

#include "SmppTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace libsmpp {

struct COutgoing {
  uint8_t dataCoding = 0;
  uint8_t esmClass = 0;
  std::vector<std::string> parts;  // each a short_message; one empty part when payload is used
  std::string payload;             // the whole text for message_payload, or empty
};

// False when the text does not fit: longer than MaxMessageLength (at most
// 254) with neither payload (up to 1024 bytes) nor concatenation (up to 255
// parts) enabled.
bool PrepareOutgoing(const __MessageSettings& settings, const std::string& text, uint8_t reference, COutgoing& out);

// GSM 03.38 septets (bytes below 0x80) packed eight in seven bytes.
std::string PackSeptets(const std::string& text);

void SwapBytePairs(std::string& text);

}  // namespace libsmpp
