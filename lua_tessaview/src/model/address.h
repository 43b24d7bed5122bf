// One configured server of the store: Redis, Elasticsearch, Cassandra, time
// or outbound engine. Whoever fills it sets the port.
#pragma once

#include <string>

namespace NTessaview {

struct Address {
  std::string IP;
  int port = 0;
  std::string pwd;
  std::string user;  // Elasticsearch servers only
};

}  // namespace NTessaview
