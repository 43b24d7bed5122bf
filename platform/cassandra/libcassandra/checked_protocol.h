// The strict binary protocol over a framed transport, as both ends of a
// Cassandra connection read it. Every type byte a peer sends is checked before
// it becomes a Thrift type or message type, so a byte that names none is
// refused with a protocol error instead of becoming a value no enum holds.
// Every size is checked before anything is allocated for it: a string or a
// container's entries must fit in what is left of the frame, which has
// arrived whole, and one message holds at most MAX_MESSAGE_ENTRIES entries in
// all its containers, so a peer's few bytes cannot size a large allocation.
#pragma once

#include <memory>
#include <string>

#include <thrift/TConfiguration.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TVirtualProtocol.h>

namespace libcassandra {

// Thrift's own default frame limit, a little above Cassandra's 15 MB.
constexpr int32_t MAX_FRAME_SIZE = apache::thrift::TConfiguration::DEFAULT_MAX_FRAME_SIZE;
// A real entry (a column with its name and timestamp) takes more than 8
// bytes, so no frame of MAX_FRAME_SIZE carries this many.
constexpr int32_t MAX_MESSAGE_ENTRIES = 1 << 21;

class CheckedProtocol
    : public apache::thrift::protocol::TVirtualProtocol<CheckedProtocol, apache::thrift::protocol::TBinaryProtocol> {
public:
  using TType = apache::thrift::protocol::TType;

  // The transport must be a TFramedTransport of at most MAX_FRAME_SIZE.
  explicit CheckedProtocol(std::shared_ptr<apache::thrift::transport::TTransport> transport);

  uint32_t readMessageBegin(std::string& name, apache::thrift::protocol::TMessageType& type, int32_t& seqid);
  uint32_t readFieldBegin(std::string& name, TType& type, int16_t& id);
  uint32_t readMapBegin(TType& keyType, TType& valueType, uint32_t& size);
  uint32_t readListBegin(TType& elementType, uint32_t& size);
  uint32_t readSetBegin(TType& elementType, uint32_t& size);
  uint32_t readString(std::string& text);
  uint32_t readBinary(std::string& bytes);

private:
  uint32_t ReadType(TType& type);
  uint32_t ReadEntries(uint32_t& size, int32_t entryBytes);
  uint32_t FrameBytesLeft();

  int32_t m_entriesLeft = MAX_MESSAGE_ENTRIES;
};

class CheckedProtocolFactory : public apache::thrift::protocol::TProtocolFactory {
public:
  std::shared_ptr<apache::thrift::protocol::TProtocol> getProtocol(
      std::shared_ptr<apache::thrift::transport::TTransport> transport) override;
};

}  // namespace libcassandra
