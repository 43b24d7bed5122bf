/*
 * Checks the parsed configuration table and flattens it into the plain texts that the producer
 * hands to librdkafka. ReadPublisherConfig goes through nodes, topics and properties in that
 * order, and the first fault ends it with an exception, so a caller never sees a half-filled
 * result. Defaults fill in a missing host or port, while property names and values are passed on
 * for librdkafka to judge.
 */
#include "PublisherConfig.h"

#include <stdexcept>

namespace Streampost {

namespace {

const char* const kDefaultHost = "localhost";
const int kDefaultPort = 9092;

// Every configuration error leaves through here, which gives all messages the same prefix; the
// tests compare the full text.
[[noreturn]] void Invalid(const char* what) {
  throw std::runtime_error(std::string("Invalid configuration for kafka publisher. ") + what);
}

// librdkafka takes a topic name as a C string: "t\0x" would name the topic t.
std::string TopicName(const JSONObject& topic) {
  if (topic.GetText().find('\0') != std::string::npos) Invalid("topic names must not hold zero bytes.");
  return topic.GetText();
}

// Host and port default independently: {} gives localhost:9092, and {"port": 9093} gives
// localhost:9093.
std::string Broker(const JSONObject& node) {
  const std::string host = node.Exists("host") ? node["host"].toString() : kDefaultHost;
  const int port = node.Exists("port") ? node["port"].toInt() : kDefaultPort;
  return host + ":" + std::to_string(port);
}

}  // namespace

PublisherConfig ReadPublisherConfig(const JSONObject& config) {
  // The type is tested first, so the keys are looked up only in an object.
  if (config.GetType() != JSONObject::JST_OBJ || !config.Exists("nodes") || !config.Exists("topics"))
    Invalid("nodes and topics must be defined.");
  const JSONObject& nodes = config["nodes"];
  if (nodes.GetType() != JSONObject::JST_ARRAY) Invalid("nodes must be an array.");

  PublisherConfig result;
  // An empty array passes and leaves the broker list empty; only a value that is not an array is
  // refused.
  for (const JSONObject& node : nodes.toArray()) result.brokers.push_back(Broker(node));

  const JSONObject& topics = config["topics"];
  // A single name is shorthand for a list of one: "t" gives the same result as ["t"].
  if (topics.GetType() == JSONObject::JST_STRING) {
    result.topics.push_back(TopicName(topics));
  } else if (topics.GetType() == JSONObject::JST_ARRAY) {
    for (const JSONObject& topic : topics.toArray()) {
      if (topic.GetType() != JSONObject::JST_STRING) Invalid("topics must be a string or an array of strings.");
      result.topics.push_back(TopicName(topic));
    }
  } else {
    Invalid("topics must be a string or an array of strings.");
  }

  for (const JSONObject::Member& entry : config["config"]) {
    const JSONObject& value = *entry.second;
    switch (value.GetType()) {
      case JSONObject::JST_STRING:
        result.properties.emplace_back(entry.first, value.GetText());
        break;
      case JSONObject::JST_INT:
      case JSONObject::JST_DOUBLE:
      case JSONObject::JST_BOOL:
        // librdkafka takes property values as text, so 5 becomes "5" and false becomes "false".
        result.properties.emplace_back(entry.first, value.Stringify());
        break;
      default:
        break;  // tables and nulls are no property values
    }
  }
  return result;
}

}  // namespace Streampost
