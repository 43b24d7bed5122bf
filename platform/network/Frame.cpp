/*
 * Encodes and decodes frames with big-endian integers, whatever the host's byte order. The builder
 * reserves a blank header, appends fields in call order and writes the body length last. The
 * reader walks a body it does not own, and its calls must follow the order of writing, since no
 * field types travel with the data.
 */
#include "Frame.h"

namespace NNetwork {
namespace Wire {

FrameBuilder::FrameBuilder(FrameType type, std::size_t bodyHint) {
  m_frame.reserve(HeaderSize + bodyHint);
  m_frame.append(4, '\0');
  m_frame.push_back(static_cast<char>(type));
}

FrameBuilder& FrameBuilder::U8(uint8_t value) {
  m_frame.push_back(static_cast<char>(value));
  return *this;
}

FrameBuilder& FrameBuilder::U16(uint16_t value) {
  return U8(static_cast<uint8_t>(value >> 8)).U8(static_cast<uint8_t>(value));
}

FrameBuilder& FrameBuilder::U32(uint32_t value) {
  return U16(static_cast<uint16_t>(value >> 16)).U16(static_cast<uint16_t>(value));
}

FrameBuilder& FrameBuilder::U64(uint64_t value) {
  return U32(static_cast<uint32_t>(value >> 32)).U32(static_cast<uint32_t>(value));
}

FrameBuilder& FrameBuilder::Text16(const std::string& text) {
  if (text.size() > 0xFFFF) throw std::length_error("NNetwork: name longer than 65535 bytes");
  U16(static_cast<uint16_t>(text.size()));
  m_frame.append(text);
  return *this;
}

FrameBuilder& FrameBuilder::Rest(const std::string& bytes) {
  m_frame.append(bytes);
  return *this;
}

std::string FrameBuilder::Finish() {
  std::size_t body = m_frame.size() - HeaderSize;
  if (body > MaxBodySize) throw std::length_error("NNetwork: message larger than 64 MiB");
  // The length excludes the header and goes highest byte first: 258 is stored as 0, 0, 1, 2.
  for (int i = 0; i < 4; ++i) m_frame[i] = static_cast<char>(body >> (24 - 8 * i));
  return std::move(m_frame);
}

const char* FrameReader::Take(std::size_t count) {
  // m_position never passes m_size, so this subtraction cannot wrap, while m_position + count
  // could.
  if (m_size - m_position < count) throw ProtocolError("NNetwork: truncated frame");
  const char* at = m_data + m_position;
  m_position += count;
  return at;
}

uint8_t FrameReader::U8() { return static_cast<uint8_t>(*Take(1)); }

uint16_t FrameReader::U16() {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(Take(2));
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t FrameReader::U32() {
  // Read in its own statement because the operands of | have no fixed evaluation order.
  uint32_t high = U16();
  return (high << 16) | U16();
}

uint64_t FrameReader::U64() {
  uint64_t high = U32();
  return (high << 32) | U32();
}

std::string FrameReader::Text16() {
  uint16_t size = U16();
  return std::string(Take(size), size);
}

std::string FrameReader::Rest() {
  std::size_t size = m_size - m_position;
  return std::string(Take(size), size);
}

uint32_t BodySize(const char* header) {
  // As plain char, a byte above 127 could sign-extend and spoil the higher bits.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(header);
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace Wire
}  // namespace NNetwork
