// Thrift prints its own transport failures ("TSocket::open() error on socket
// ... <Host: ... Port: ...>: Connection refused") on standard error through its
// process-wide apache::thrift::GlobalOutput, once per failed connect. Each of
// them also reaches the caller in the exception that follows, so a module
// keeps them in its log at debug level instead of on the host's standard
// error.
#pragma once

#include "libQuillet2Cpp.h"

namespace libcassandra {

// Hands every later Thrift message to a copy of `logger` (Debug). Within one
// module the first call wins. libthrift is one shared library per process,
// so with several modules loaded the lines go to the logger of the module
// that routed them last.
void LogThriftOutput(const NLibQuillet2Cpp::CLogger& logger);

}  // namespace libcassandra
