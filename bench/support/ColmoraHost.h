// Benchmark support: a host with colmora preloaded and a connection to the
// keyspace "Bench" of a server on loopback.
#pragma once

#include "support/BenchHost.h"

#include <memory>
#include <string>

extern "C" int luaopen_colmora(lua_State* L);

// Runs code where `colmora` is the module and `conn` a connection, both locals
// of the chunk (so functions the code defines keep them as upvalues).
inline std::unique_ptr<CBenchHost> NewColmoraHost(int port, const std::string& code) {
  auto host = std::make_unique<CBenchHost>("colmora", luaopen_colmora);
  host->Run("local colmora = require 'colmora'\n"
            "assert(colmora.seed('127.0.0.1', " + std::to_string(port) + "))\n"
            "local conn = colmora.CassandraConnection(nil, 'Bench')\n" + code);
  return host;
}
