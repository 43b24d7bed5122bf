// Bytes a Cassandra node sends back, read as a connection reads them: the
// framed transport and the checked protocol over the bytes, into the
// generated client's reading of the reply to one call. The first byte picks
// the call; the rest is the stream of frames.
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>

#include <cassandra_thrift/Cassandra.h>
#include <thrift/transport/TBufferTransports.h>

#include "libcassandra/checked_protocol.h"

namespace cass = org::apache::cassandra;
using apache::thrift::transport::TFramedTransport;
using apache::thrift::transport::TMemoryBuffer;

namespace {

const std::function<void(cass::CassandraClient&)> RECEIVES[] = {
    [](cass::CassandraClient& c) { cass::ColumnOrSuperColumn r; c.recv_get(r); },
    [](cass::CassandraClient& c) { std::vector<cass::ColumnOrSuperColumn> r; c.recv_get_slice(r); },
    [](cass::CassandraClient& c) { std::map<std::string, std::vector<cass::ColumnOrSuperColumn>> r; c.recv_multiget_slice(r); },
    [](cass::CassandraClient& c) { std::vector<cass::KeySlice> r; c.recv_get_range_slices(r); },
    [](cass::CassandraClient& c) { std::vector<cass::KeySlice> r; c.recv_get_indexed_slices(r); },
    [](cass::CassandraClient& c) { c.recv_get_count(); },
    [](cass::CassandraClient& c) { std::vector<cass::KsDef> r; c.recv_describe_keyspaces(r); },
    [](cass::CassandraClient& c) { cass::KsDef r; c.recv_describe_keyspace(r); },
    [](cass::CassandraClient& c) { std::string r; c.recv_describe_version(r); },
    [](cass::CassandraClient& c) { std::string r; c.recv_system_add_keyspace(r); },
    [](cass::CassandraClient& c) { c.recv_set_keyspace(); },
    [](cass::CassandraClient& c) { c.recv_batch_mutate(); },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto bytes = std::make_shared<TMemoryBuffer>(const_cast<uint8_t*>(data + 1), static_cast<uint32_t>(size - 1));
  auto framed = std::make_shared<TFramedTransport>(bytes);
  framed->setMaxFrameSize(libcassandra::MAX_FRAME_SIZE);
  cass::CassandraClient client(std::make_shared<libcassandra::CheckedProtocol>(framed));
  try {
    RECEIVES[data[0] % std::size(RECEIVES)](client);
  } catch (const apache::thrift::TException&) {
    // Refused: what a connection reports as a failed call.
  }
  return 0;
}
