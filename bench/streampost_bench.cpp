// Synchronous publishing against librdkafka's mock cluster (in this process):
// KafkaPublisher:publish from Lua (a 100-byte text, a 10-field table) beside
// rd_kafka_produce + rd_kafka_flush in C++ with a delivery-report callback.
#include "lgHostState.h"
#include "support/RunOrThrow.h"
#include "support/RunWith.h"

#include <benchmark/benchmark.h>
#include <librdkafka/rdkafka.h>
#include <librdkafka/rdkafka_mock.h>

#include <stdexcept>
#include <string>

namespace {

// Compares the time to publish one message and have its delivery confirmed, from Lua and from
// plain librdkafka calls, against one mock cluster shared through g_cluster. LuaPublish prepares a
// publisher and a message in a Lua state and then times calls to a small Lua function. The C++
// benchmark produces, flushes and checks the delivery report in each iteration.
const char* const kTopic = "bench";

// Without bootstraps the handle has no brokers configured, which is enough for owning the mock
// cluster. With reports on, every message produced must carry a pointer to an rd_kafka_resp_err_t
// as its opaque, valid until the report is delivered, because the callback writes through it.
rd_kafka_t* NewProducer(const char* bootstraps, bool withReports) {
  rd_kafka_conf_t* conf = rd_kafka_conf_new();
  char error[512];
  if (bootstraps) rd_kafka_conf_set(conf, "bootstrap.servers", bootstraps, error, sizeof error);
  if (withReports)
    rd_kafka_conf_set_dr_msg_cb(conf, [](rd_kafka_t*, const rd_kafka_message_t* message, void*) {
      *static_cast<rd_kafka_resp_err_t*>(message->_private) = message->err;
    });
  rd_kafka_t* producer = rd_kafka_new(RD_KAFKA_PRODUCER, conf, error, sizeof error);
  if (!producer) throw std::runtime_error(error);
  return producer;
}

// Each member is initialised from the one before, so their order is fixed. Destruction runs the
// other way: the mock cluster goes before the handle it was created on.
struct Cluster {
  rd_kafka_t* owner = NewProducer(nullptr, false);
  rd_kafka_mock_cluster_t* mock = rd_kafka_mock_cluster_new(owner, 1);
  std::string bootstraps = rd_kafka_mock_cluster_bootstraps(mock);
  Cluster() { rd_kafka_mock_topic_create(mock, kTopic, 1, 1); }
  ~Cluster() {
    rd_kafka_mock_cluster_destroy(mock);
    rd_kafka_destroy(owner);
  }
};
Cluster* g_cluster = nullptr;

// message is Lua source, not the text to send: it is pasted into the setup chunk and evaluated
// once, outside the timed loop.
void LuaPublish(benchmark::State& bench, const char* message) {
  LuaHostState host;
  lua_State* L = host.State();
  const std::string port = g_cluster->bootstraps.substr(g_cluster->bootstraps.rfind(':') + 1);
  const std::string setup =
      "local streampost = require 'streampost'\n"
      "publisher = streampost.KafkaPublisher()\n"
      "assert(publisher:init{nodes = {{host = '127.0.0.1', port = " + port + "}}, topics = '" + kTopic + "'})\n"
      "message = " + message + "\n"
      "function publish() local ok = publisher:publish('" + kTopic + "', message) assert(ok) end\n"
      "publish()";
  // The chunk ends with a publish of its own, so first-use costs such as connecting fall before
  // the timing.
  RunOrThrow(L, setup);
  for (auto _ : bench) {
    lua_getglobal(L, "publish");
    lua_call(L, 0, 0);
  }
  bench.SetItemsProcessed(bench.iterations());
}

void BM_LuaPublishText100(benchmark::State& bench) { LuaPublish(bench, "string.rep('x', 100)"); }
BENCHMARK(BM_LuaPublishText100)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_LuaPublishTable10(benchmark::State& bench) {
  LuaPublish(bench, "{a = 1, b = 'two', c = 3.5, d = true, e = 'five', f = 6, g = 'seven', h = 8, i = 'nine', j = 10}");
}
BENCHMARK(BM_LuaPublishTable10)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_CppProduceAndFlush100(benchmark::State& bench) {
  rd_kafka_t* producer = NewProducer(g_cluster->bootstraps.c_str(), true);
  rd_kafka_topic_t* topic = rd_kafka_topic_new(producer, kTopic, nullptr);
  std::string payload(100, 'x');
  rd_kafka_resp_err_t report = RD_KAFKA_RESP_ERR_NO_ERROR;
  for (auto _ : bench) {
    // RD_KAFKA_MSG_F_COPY makes librdkafka copy the payload, so the same string serves every
    // iteration. The address of report is the opaque that the callback receives as _private.
    rd_kafka_produce(topic, RD_KAFKA_PARTITION_UA, RD_KAFKA_MSG_F_COPY, &payload[0], payload.size(), nullptr, 0,
                     &report);
    // Flushing also serves the delivery callback, which is what fills report before the check
    // below; it waits at most 15 seconds.
    rd_kafka_flush(producer, 15000);
    if (report != RD_KAFKA_RESP_ERR_NO_ERROR) bench.SkipWithError("delivery failed");
  }
  bench.SetItemsProcessed(bench.iterations());
  // The topic handle belongs to the producer and has to be released before it.
  rd_kafka_topic_destroy(topic);
  rd_kafka_destroy(producer);
}
BENCHMARK(BM_CppProduceAndFlush100)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunWith(argc, argv, g_cluster); }
