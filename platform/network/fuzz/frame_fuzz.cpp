// Any bytes as they arrive on a connection: cut into frames at their headers
// as the connection does, and each body read field by field, in the order
// the client reads a server's frames and the server a client's. A short or
// unknown frame ends a side as it closes the connection; nothing may crash,
// leak or read past the body.
#include "Capabilities.h"
#include "Frame.h"

#include <cstdint>
#include <string>

namespace Wire = NNetwork::Wire;

namespace {

// What CClient reads from a server.
void ReadAsClient(uint8_t type, Wire::FrameReader& reader) {
  switch (type) {
    case Wire::Reply:
      reader.U64();
      reader.Rest();
      return;
    case Wire::Welcome:
    case Wire::Capabilities:
      Wire::ReadCapabilities(reader);
      return;
    case Wire::Refuse:
    case Wire::Ping:
    case Wire::Pong:
      return;
    default:
      throw Wire::ProtocolError("unexpected frame from server");
  }
}

// What CServer reads from a client or a sibling.
void ReadAsServer(uint8_t type, Wire::FrameReader& reader) {
  switch (type) {
    case Wire::Hello:
      if (reader.U8() != Wire::ProtocolVersion) return;
      reader.Text16();
      reader.Rest();
      return;
    case Wire::Sibling:
      reader.Text16();  // cluster id
      reader.Text16();  // ip
      reader.U16();     // port
      return;
    case Wire::Request:
      reader.U64();
      reader.U32();
      reader.Text16();
      reader.Rest();
      return;
    case Wire::Ping:
    case Wire::Pong:
      return;
    default:
      throw Wire::ProtocolError("unexpected frame from client");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  bool client = true, server = true;
  std::size_t position = 0;
  while ((client || server) && size - position >= Wire::HeaderSize) {
    uint32_t body = Wire::BodySize(bytes + position);
    if (body > Wire::MaxBodySize || size - position - Wire::HeaderSize < body) break;
    uint8_t type = static_cast<uint8_t>(bytes[position + 4]);
    const char* start = bytes + position + Wire::HeaderSize;
    if (client) {
      try {
        Wire::FrameReader reader(start, body);
        ReadAsClient(type, reader);
      } catch (const Wire::ProtocolError&) {
        client = false;
      }
    }
    if (server) {
      try {
        Wire::FrameReader reader(start, body);
        ReadAsServer(type, reader);
      } catch (const Wire::ProtocolError&) {
        server = false;
      }
    }
    position += Wire::HeaderSize + body;
  }
  return 0;
}
