/*
 * Tests the configuration reader on literal JSON, and the Lua class on a broker address that gives
 * no answer. The reader tests cover defaults, value conversion and the exact error texts. The Lua
 * test drives init, publish and garbage collection through script chunks and compares their
 * results as comma-separated text, so it needs no running cluster.
 */
#include "KafkaPublisher.h"
#include "PublisherConfig.h"
#include "lgTestChunk.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using Streampost::PublisherConfig;
using Streampost::ReadPublisherConfig;

namespace {

TEST(PublisherConfigTest, BrokersDefaultToTheLocalMachineAndPort9092) {
  const PublisherConfig config = ReadPublisherConfig(JSONObject::StaticParse(
      R"({"nodes": [{}, {"host": "k1"}, {"port": 9093}, {"host": "k2", "port": 1}], "topics": "t"})"));
  // The four nodes cover each combination of given and missing host and port, and the brokers must
  // keep the order of the nodes.
  EXPECT_EQ((std::vector<std::string>{"localhost:9092", "k1:9092", "localhost:9093", "k2:1"}), config.brokers);
  EXPECT_EQ(std::vector<std::string>{"t"}, config.topics);
}

TEST(PublisherConfigTest, PropertiesTakeTheTextOfUsableValues) {
  const PublisherConfig config = ReadPublisherConfig(JSONObject::StaticParse(
      R"({"nodes": [], "topics": ["a", "b"],
          "config": {"acks": "all", "linger.ms": 5, "x.ratio": 1.5, "enable.idempotence": false,
                     "skipped": {"a": 1}, "also.skipped": null}})"));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), config.topics);
  // The expected order is alphabetical, not that of the JSON text: enable.idempotence stands last
  // among the usable entries there but comes second here. The table and the null must leave no
  // entry at all.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"acks", "all"}, {"enable.idempotence", "false"}, {"linger.ms", "5"}, {"x.ratio", "1.5"}};
  EXPECT_EQ(expected, config.properties);
}

TEST(PublisherConfigTest, ConfigurationErrors) {
  const std::string prefix = "Invalid configuration for kafka publisher. ";
  // The first four cases fail on the required keys, whatever else they hold. The last three hold
  // an escaped zero byte, which the JSON parser turns into a real one inside the name, once as a
  // single topic and twice within an array.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"null", "nodes and topics must be defined."},
      {R"("text")", "nodes and topics must be defined."},
      {R"({"topics": "t"})", "nodes and topics must be defined."},
      {R"({"nodes": []})", "nodes and topics must be defined."},
      {R"({"nodes": {}, "topics": "t"})", "nodes must be an array."},
      {R"({"nodes": [], "topics": {}})", "topics must be a string or an array of strings."},
      {R"({"nodes": [], "topics": 5})", "topics must be a string or an array of strings."},
      {R"({"nodes": [], "topics": ["a", 1]})", "topics must be a string or an array of strings."},
      {R"({"nodes": [], "topics": "t\u0000x"})", "topic names must not hold zero bytes."},
      {R"({"nodes": [], "topics": ["t", "t\u0000"]})", "topic names must not hold zero bytes."},
      {R"({"nodes": [], "topics": ["\u0000"]})", "topic names must not hold zero bytes."},
  };
  for (const auto& c : cases) {
    try {
      ReadPublisherConfig(JSONObject::StaticParse(c.first));
      // Reached only when no exception came, so input that is wrongly accepted fails the test
      // instead of passing unnoticed.
      ADD_FAILURE() << c.first;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(prefix + c.second, e.what()) << c.first;
    }
  }
}

// A publisher whose broker never answers keeps its message queued; a second
// init and the collection of the object must release it cleanly (ASan checks).
TEST(KafkaPublisherTest, InitTwiceAndCollectionWithUndeliveredMessages) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  LuaGate::InitializeBridge(L, "streampost", nullptr);
  KafkaPublisher::Register(L, true);
  // Registration leaves the module table on the stack; the chunks reach it through the global name
  // streampost instead.
  lua_pop(L, 1);
  const std::string config =
      "{nodes = {{host = '127.0.0.1', port = 1}}, topics = {'t'}, config = {['message.timeout.ms'] = 60000}}";
  EXPECT_EQ("true", RunLuaChunk(L, "p = streampost.KafkaPublisher() return p:init(" + config + ")", "=t"));
  EXPECT_EQ("false,-1", RunLuaChunk(L, "return p:publish('t', 'queued', nil, 50)", "=t"));
  // This init replaces a producer that still holds an undelivered message, so its destructor has
  // to purge that message.
  EXPECT_EQ("true,true", RunLuaChunk(L, "return p:init(" + config + "), p:getIsInit()", "=t"));
  EXPECT_EQ("false,-1", RunLuaChunk(L, "return p:publish('t', 'queued again', 'k', 50)", "=t"));
  // The first collection runs the finalizer of the unreachable object; the second can then free
  // its memory.
  EXPECT_EQ("", RunLuaChunk(L, "p = nil collectgarbage() collectgarbage()", "=t"));
  lua_close(L);
}

}  // namespace
