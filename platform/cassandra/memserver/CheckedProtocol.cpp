/*
 * Reads message headers, field headers and container headers from the wire and validates each type
 * byte and container size before handing it on. The container and field readers share two helpers,
 * one for types and one for sizes, while the remaining reads come from TBinaryProtocol. A
 * violation is thrown as a TProtocolException. The factory gives each transport its own protocol
 * with the same limit.
 */
#include "CheckedProtocol.h"

namespace memcassandra {

using namespace apache::thrift::protocol;

namespace {

// The values have gaps: 5 and 7 name no type and return false, as do negative bytes.
bool IsType(int8_t byte) {
  switch (byte) {
    case T_STOP: case T_VOID: case T_BOOL: case T_BYTE: case T_DOUBLE: case T_I16: case T_I32: case T_U64:
    case T_I64: case T_STRING: case T_STRUCT: case T_MAP: case T_SET: case T_LIST: case T_UTF8: case T_UTF16:
      return true;
    default:
      return false;
  }
}

}  // namespace

CCheckedProtocol::CCheckedProtocol(std::shared_ptr<apache::thrift::transport::TTransport> transport, int32_t limit)
    : TVirtualProtocol(std::move(transport)) {
  setStringSizeLimit(limit);
  setContainerSizeLimit(limit);
  // The second flag makes written messages carry the version header too.
  setStrict(true, true);
}

uint32_t CCheckedProtocol::ReadType(TType& type) {
  int8_t byte;
  uint32_t read = readByte(byte);
  if (!IsType(byte)) throw TProtocolException(TProtocolException::INVALID_DATA, "invalid TType");
  type = static_cast<TType>(byte);
  return read;
}

uint32_t CCheckedProtocol::ReadSize(uint32_t& size) {
  int32_t count;
  uint32_t read = readI32(count);
  // Tested before the cast, since -1 would become 4294967295. A limit of 0 turns the next check
  // off; a limit of 100 admits 100 and refuses 101.
  if (count < 0) throw TProtocolException(TProtocolException::NEGATIVE_SIZE);
  if (container_limit_ && count > container_limit_) throw TProtocolException(TProtocolException::SIZE_LIMIT);
  size = static_cast<uint32_t>(count);
  return read;
}

uint32_t CCheckedProtocol::readMessageBegin(std::string& name, TMessageType& type, int32_t& seqid) {
  int32_t header;
  uint32_t read = readI32(header);
  // A versioned header has its top bit set and so reads as negative. For example, 0x80010001 is
  // version 1 with message type 1, T_CALL.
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

uint32_t CCheckedProtocol::readFieldBegin(std::string&, TType& type, int16_t& id) {
  uint32_t read = ReadType(type);
  // A stop marker has no id on the wire; reading one would consume two bytes of whatever follows.
  if (type == T_STOP) {
    id = 0;
    return read;
  }
  return read + readI16(id);
}

uint32_t CCheckedProtocol::readMapBegin(TType& keyType, TType& valueType, uint32_t& size) {
  uint32_t read = ReadType(keyType);
  read += ReadType(valueType);
  read += ReadSize(size);
  TMap map(keyType, valueType, size);
  // Refuses a count that the remaining message bytes could not hold, before the caller allocates
  // for it.
  checkReadBytesAvailable(map);
  return read;
}

uint32_t CCheckedProtocol::readListBegin(TType& elementType, uint32_t& size) {
  uint32_t read = ReadType(elementType);
  read += ReadSize(size);
  TList list(elementType, size);
  checkReadBytesAvailable(list);
  return read;
}

uint32_t CCheckedProtocol::readSetBegin(TType& elementType, uint32_t& size) {
  uint32_t read = ReadType(elementType);
  read += ReadSize(size);
  TSet set(elementType, size);
  checkReadBytesAvailable(set);
  return read;
}

std::shared_ptr<TProtocol> CCheckedProtocolFactory::getProtocol(
    std::shared_ptr<apache::thrift::transport::TTransport> transport) {
  return std::make_shared<CCheckedProtocol>(std::move(transport), m_limit);
}

}  // namespace memcassandra
