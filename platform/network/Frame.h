// Frame layout shared by the client and the server (see PROTOCOL.md): a 4-byte
// big-endian body length, a 1-byte frame type, then the body.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace NNetwork {
namespace Wire {

enum FrameType : uint8_t {
  Hello = 1,
  Welcome = 2,
  Refuse = 3,
  Request = 4,
  Reply = 5,
  Capabilities = 6,
  Ping = 7,
  Pong = 8,
  Sibling = 9
};

constexpr uint8_t ProtocolVersion = 1;
constexpr std::size_t HeaderSize = 5;
// A bigger announced body is taken as a broken peer, and the connection is closed.
constexpr uint32_t MaxBodySize = 64u * 1024u * 1024u;
// A client Pings each interval and closes a connection that has carried
// nothing for SilentIntervals of them; a server whose reading is paused Pings
// its client as often.
constexpr std::chrono::seconds PingInterval(5);
constexpr int SilentIntervals = 3;

class ProtocolError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Builds one frame; the header is filled in by Finish.
class FrameBuilder {
public:
  explicit FrameBuilder(FrameType type, std::size_t bodyHint = 0);
  FrameBuilder& U8(uint8_t value);
  FrameBuilder& U16(uint16_t value);
  FrameBuilder& U32(uint32_t value);
  FrameBuilder& U64(uint64_t value);
  FrameBuilder& Text16(const std::string& text);  // 16-bit length, then the bytes
  FrameBuilder& Rest(const std::string& bytes);   // runs to the end of the frame
  std::string Finish();

private:
  std::string m_frame;
};

// Reads the fields of one frame body; a short body throws ProtocolError.
class FrameReader {
public:
  FrameReader(const char* body, std::size_t size) : m_data(body), m_size(size) {}
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  uint64_t U64();
  std::string Text16();
  std::string Rest();

private:
  const char* Take(std::size_t count);
  const char* m_data;
  std::size_t m_size;
  std::size_t m_position = 0;
};

// The body length announced by a complete header at data.
uint32_t BodySize(const char* header);

}  // namespace Wire
}  // namespace NNetwork
