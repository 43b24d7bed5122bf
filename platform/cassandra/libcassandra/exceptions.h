// Failures the client library raises itself. Cassandra's own refusals
// (InvalidRequestException, UnavailableException, TimedOutException) reach the
// caller as the generated org::apache::cassandra types.
#pragma once

#include <stdexcept>
#include <string>

namespace libcassandra {

class CassandraException : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Nothing is stored at the requested row, column or super column.
class NotFoundException : public CassandraException {
public:
  using CassandraException::CassandraException;
};

// The pool has no usable server: none seeded, a bad address, or none reachable.
class PoolException : public CassandraException {
public:
  using CassandraException::CassandraException;
};

// A composite value could not be built or read as asked.
class CompositeException : public CassandraException {
public:
  using CassandraException::CassandraException;
};

// The connection failed during a call (lost, timed out, garbled); it has been
// dropped from the pool and the next call uses a new one.
class ConnectionException : public CassandraException {
public:
  using CassandraException::CassandraException;
};

}  // namespace libcassandra
