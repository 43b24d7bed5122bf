// Cassandra's LongType encoding and the consistency levels that stand in for
// ConsistencyLevel::DEFAULT.
#pragma once

#include <cstdint>
#include <string>

#include <cassandra_thrift/cassandra_types.h>

namespace libcassandra {

// Eight bytes, most significant first, two's complement.
std::string serializeLong(int64_t value);
// The inverse of serializeLong. Shorter input is read as a sign-extended
// big-endian integer of that width (empty gives 0); longer input uses its
// first eight bytes.
int64_t deserializeLong(const std::string& bytes);

// The levels that ConsistencyLevel::DEFAULT means for reads and for writes
// (ONE unless changed). DEFAULT itself is never sent to a server.
org::apache::cassandra::ConsistencyLevel::type get_default_read_consistency_level();
org::apache::cassandra::ConsistencyLevel::type get_default_write_consistency_level();
void set_default_read_consistency_level(org::apache::cassandra::ConsistencyLevel::type level);
void set_default_write_consistency_level(org::apache::cassandra::ConsistencyLevel::type level);

}  // namespace libcassandra
