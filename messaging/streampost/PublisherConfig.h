// The configuration table of KafkaPublisher:init, read from its JSON form:
// brokers as host:port, topics, and librdkafka properties as texts.
#pragma once

#include "JSONObject.h"

#include <string>
#include <utility>
#include <vector>

namespace Streampost {

struct PublisherConfig {
  std::vector<std::string> brokers;  // "host:port", in the order of "nodes"
  std::vector<std::string> topics;
  std::vector<std::pair<std::string, std::string>> properties;  // "config" entries of usable types
};

// Throws std::runtime_error with the configuration error texts.
PublisherConfig ReadPublisherConfig(const JSONObject& config);

}  // namespace Streampost
