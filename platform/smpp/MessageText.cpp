/*
 * Turns a text into either numbered short_message parts or one message_payload. Byte swapping
 * comes first, then septet packing, and only then the size checks, so the limits apply to the
 * bytes as sent.
 */
#include "MessageText.h"

#include <algorithm>

namespace libsmpp {

namespace {

constexpr std::size_t kShortMessageLength = 254;
constexpr std::size_t kPayloadLength = 1024;
constexpr std::size_t kUdhLength = 6;
constexpr uint8_t kUdhIndicator = 0x40;

bool IsSeptetText(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

}  // namespace

std::string PackSeptets(const std::string& text) {
  std::string packed;
  unsigned bits = 0;
  unsigned carry = 0;
  for (char c : text) {
    // Each septet goes in above the bits still waiting, low bits first. For "ab", 0x61 | 0x62 << 7
    // gives 0x3161: 0x61 is written in the loop and the remaining 6 bits, 0x31, after it.
    carry |= (static_cast<unsigned char>(c) & 0x7F) << bits;
    bits += 7;
    while (bits >= 8) {
      packed.push_back(static_cast<char>(carry & 0xFF));
      carry >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) packed.push_back(static_cast<char>(carry & 0xFF));
  return packed;
}

void SwapBytePairs(std::string& text) {
  // An odd last byte stays where it is.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) std::swap(text[i], text[i + 1]);
}

bool PrepareOutgoing(const __MessageSettings& settings, const std::string& text, uint8_t reference, COutgoing& out) {
  out = COutgoing();
  out.dataCoding = static_cast<uint8_t>(settings.DeliverDataCoding);
  std::string content = text;
  if (out.dataCoding == DATA_CODING_UNICODE && !settings.BigEndianUnicode) SwapBytePairs(content);
  const bool gsm = out.dataCoding == DATA_CODING_GSM0338 ||
                   (out.dataCoding == DATA_CODING_DEFAULT &&
                    (settings.ServerDefaultEncoding == DATA_CODING_DEFAULT ||
                     settings.ServerDefaultEncoding == DATA_CODING_GSM0338));
  // Packing keeps 7 bits of a byte, so a text with any byte from 0x80 up goes unpacked.
  if (settings.EnableGSM7bitPacking && gsm && IsSeptetText(content)) content = PackSeptets(content);

  std::size_t limit = settings.MaxMessageLength;
  if (limit == 0 || limit > kShortMessageLength) limit = kShortMessageLength;
  if (content.size() <= limit) {
    out.parts.push_back(content);
    return true;
  }
  if (settings.EnablePayload && content.size() <= kPayloadLength) {
    out.payload = content;
    out.parts.emplace_back();
    return true;
  }
  // A limit of 6 or less would leave no room for text after the header.
  if (!settings.EnableMessageConcatenation || limit <= kUdhLength) return false;
  const std::size_t room = limit - kUdhLength;
  // Rounded up: a limit of 254 leaves 248 a part, so 500 bytes make 3 parts.
  const std::size_t count = (content.size() + room - 1) / room;
  if (count > 255) return false;
  out.esmClass = kUdhIndicator;
  for (std::size_t i = 0; i < count; ++i) {
    // The parts share reference and count, and are numbered from 1; each number has one byte,
    // hence the cap of 255.
    std::string part = {0x05, 0x00, 0x03, static_cast<char>(reference), static_cast<char>(count),
                        static_cast<char>(i + 1)};
    part += content.substr(i * room, room);
    out.parts.push_back(part);
  }
  return true;
}

}  // namespace libsmpp
