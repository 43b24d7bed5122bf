// The configuration table of DataFilter:Initialize.
#pragma once

#include <string>
#include <vector>

#include <lua.hpp>

#include "address.h"

namespace NTessaview {

struct DataFilterConfiguration {
  std::string cluster;
  int fetchInterval = 0;
  Address redis;
  Address agentRedis;
  std::vector<Address> elasticSearch;
  std::vector<Address> cassandra;
  std::vector<Address> timeServers;
  std::vector<Address> outboundEngines;
};

// Reads the table at the absolute index `config`. Runs as a ProtectedRead
// reader: a Lua error may end it half-way, leaving `out` partly filled.
void ReadConfiguration(lua_State* L, int config, DataFilterConfiguration& out);

}  // namespace NTessaview
