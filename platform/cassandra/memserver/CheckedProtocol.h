// The strict binary protocol as the server reads it, with every type byte a
// peer sends checked before it becomes a Thrift type or message type: a byte
// that names none is refused with Thrift's own "invalid TType" protocol error
// instead of becoming an enum value no such enum holds.
#pragma once

#include <memory>
#include <string>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TVirtualProtocol.h>

namespace memcassandra {

class CCheckedProtocol
    : public apache::thrift::protocol::TVirtualProtocol<CCheckedProtocol, apache::thrift::protocol::TBinaryProtocol> {
public:
  using TType = apache::thrift::protocol::TType;

  // Strings and containers longer than `limit` are refused.
  CCheckedProtocol(std::shared_ptr<apache::thrift::transport::TTransport> transport, int32_t limit);

  uint32_t readMessageBegin(std::string& name, apache::thrift::protocol::TMessageType& type, int32_t& seqid);
  uint32_t readFieldBegin(std::string& name, TType& type, int16_t& id);
  uint32_t readMapBegin(TType& keyType, TType& valueType, uint32_t& size);
  uint32_t readListBegin(TType& elementType, uint32_t& size);
  uint32_t readSetBegin(TType& elementType, uint32_t& size);

private:
  uint32_t ReadType(TType& type);
  uint32_t ReadSize(uint32_t& size);
};

class CCheckedProtocolFactory : public apache::thrift::protocol::TProtocolFactory {
public:
  explicit CCheckedProtocolFactory(int32_t limit) : m_limit(limit) {}
  std::shared_ptr<apache::thrift::protocol::TProtocol> getProtocol(
      std::shared_ptr<apache::thrift::transport::TTransport> transport) override;

private:
  int32_t m_limit;
};

}  // namespace memcassandra
