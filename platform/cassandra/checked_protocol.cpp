#include "libcassandra/checked_protocol.h"

namespace libcassandra {

using namespace apache::thrift::protocol;

namespace {

bool IsType(int8_t byte) {
  switch (byte) {
    case T_STOP: case T_VOID: case T_BOOL: case T_BYTE: case T_DOUBLE: case T_I16: case T_I32: case T_U64:
    case T_I64: case T_STRING: case T_STRUCT: case T_MAP: case T_SET: case T_LIST: case T_UTF8: case T_UTF16:
      return true;
    default:
      return false;
  }
}

// The fewest bytes one entry of the type takes on the wire. Thrift's own
// figure counts an empty struct as nothing, which lets a few bytes claim any
// number of structs; here every entry takes at least one byte.
int32_t EntryBytes(TType type) {
  switch (type) {
    case T_I16: return 2;
    case T_I32: case T_STRING: case T_UTF8: case T_UTF16: return 4;
    case T_LIST: case T_SET: return 5;
    case T_MAP: return 6;
    case T_I64: case T_DOUBLE: case T_U64: return 8;
    default: return 1;
  }
}

}  // namespace

CheckedProtocol::CheckedProtocol(std::shared_ptr<apache::thrift::transport::TTransport> transport)
    : TVirtualProtocol(std::move(transport)) {
  setStringSizeLimit(MAX_FRAME_SIZE);
  setStrict(true, true);
}

uint32_t CheckedProtocol::ReadType(TType& type) {
  int8_t byte;
  uint32_t read = readByte(byte);
  if (!IsType(byte)) throw TProtocolException(TProtocolException::INVALID_DATA, "invalid TType");
  type = static_cast<TType>(byte);
  return read;
}

// What the framed transport still holds of the frame it has read; borrowing
// nothing reads no further and tells how much is buffered.
uint32_t CheckedProtocol::FrameBytesLeft() {
  uint32_t left = 0;
  trans_->borrow(nullptr, &left);
  return left;
}

// Checked here rather than by the library, whose own check multiplies in 32
// bits and overflows on large counts.
uint32_t CheckedProtocol::ReadEntries(uint32_t& size, int32_t entryBytes) {
  int32_t count;
  uint32_t read = readI32(count);
  if (count < 0) throw TProtocolException(TProtocolException::NEGATIVE_SIZE);
  if (static_cast<int64_t>(count) * entryBytes > FrameBytesLeft())
    throw TProtocolException(TProtocolException::SIZE_LIMIT, "more entries than the frame holds");
  if (count > m_entriesLeft) throw TProtocolException(TProtocolException::SIZE_LIMIT, "too many entries in one message");
  m_entriesLeft -= count;
  size = static_cast<uint32_t>(count);
  return read;
}

uint32_t CheckedProtocol::readMessageBegin(std::string& name, TMessageType& type, int32_t& seqid) {
  m_entriesLeft = MAX_MESSAGE_ENTRIES;
  int32_t header;
  uint32_t read = readI32(header);
  if (header >= 0)
    throw TProtocolException(TProtocolException::BAD_VERSION,
                             "No version identifier... old protocol client in strict mode?");
  if ((header & VERSION_MASK) != VERSION_1)
    throw TProtocolException(TProtocolException::BAD_VERSION, "Bad version identifier");
  const int32_t kind = header & 0xff;
  if (kind < T_CALL || kind > T_ONEWAY) throw TProtocolException(TProtocolException::INVALID_DATA, "invalid message type");
  type = static_cast<TMessageType>(kind);
  read += readString(name);
  return read + readI32(seqid);
}

uint32_t CheckedProtocol::readFieldBegin(std::string&, TType& type, int16_t& id) {
  uint32_t read = ReadType(type);
  if (type == T_STOP) {
    id = 0;
    return read;
  }
  return read + readI16(id);
}

uint32_t CheckedProtocol::readMapBegin(TType& keyType, TType& valueType, uint32_t& size) {
  uint32_t read = ReadType(keyType);
  read += ReadType(valueType);
  return read + ReadEntries(size, EntryBytes(keyType) + EntryBytes(valueType));
}

uint32_t CheckedProtocol::readListBegin(TType& elementType, uint32_t& size) {
  uint32_t read = ReadType(elementType);
  return read + ReadEntries(size, EntryBytes(elementType));
}

uint32_t CheckedProtocol::readSetBegin(TType& elementType, uint32_t& size) {
  uint32_t read = ReadType(elementType);
  return read + ReadEntries(size, EntryBytes(elementType));
}

uint32_t CheckedProtocol::readString(std::string& text) {
  int32_t size;
  uint32_t read = readI32(size);
  if (size > 0 && static_cast<uint32_t>(size) > FrameBytesLeft())
    throw TProtocolException(TProtocolException::SIZE_LIMIT, "string longer than the frame holds");
  return read + readStringBody(text, size);
}

uint32_t CheckedProtocol::readBinary(std::string& bytes) { return readString(bytes); }

std::shared_ptr<TProtocol> CheckedProtocolFactory::getProtocol(
    std::shared_ptr<apache::thrift::transport::TTransport> transport) {
  return std::make_shared<CheckedProtocol>(std::move(transport));
}

}  // namespace libcassandra
