// A batch of 1,000 mixed reads through CppRedis against the same commands
// pipelined with plain hiredis, on one local redis-server. Both sides take
// the values out of the replies into the same variables.
#include <benchmark/benchmark.h>
#include <hiredis.h>

#include <memory>

#include "CppRedis.h"
#include "RedisTestServer.h"

namespace {

const int kBatch = 1000;
// A multiple of the five command kinds, so a key number goes with one kind: each kind reads 20
// different keys, ten times per batch.
const int kKeys = 100;

RedisTestServer& Server() {
  // Seeding is part of the static's initializer, so it happens once, before the first benchmark
  // can connect.
  static RedisTestServer* server = [] {
    auto* s = new RedisTestServer("bench-secret");
    for (int i = 0; i < kKeys; ++i) {
      std::string n = std::to_string(i);
      s->Run({"SET", "agent:" + n, "session-" + n});
      s->Run({"HSET", "hash:" + n, "Session", "s" + n, "LastLogin", "1700000000", "LastLogout",
              "1700000100"});
      // Two scores have fractions. A range from 1700000001 up leaves out a and returns b and c.
      s->Run({"ZADD", "zset:" + n, "1700000000.5", "a" + n, "1700000001.25", "b" + n,
              "1700000002", "c" + n});
    }
    return s;
  }();
  return *server;
}

// One slot per command number, in the array that suits its kind. The slots are reused from one
// iteration to the next.
struct Results {
  std::string texts[kBatch];
  std::vector<std::string> lists[kBatch];
  int64_t counts[kBatch];
  double scores[kBatch];
};

// Wraps the command number around the seeded keys: Key("agent:", 205) is "agent:5".
std::string Key(const char* prefix, int i) { return prefix + std::to_string(i % kKeys); }

void BM_CppRedisBatch(benchmark::State& state) {
  auto pool = CppRedis::Pool::Create("127.0.0.1", Server().PortText(), Server().Password());
  auto connection = pool->GetConnection();
  auto results = std::make_unique<Results>();
  const std::vector<std::string> fields = {"Session", "LastLogin", "LastLogout"};
  // Stands for the raw side's "1700000001 +inf", so both sides should get b and c.
  const auto bounds = CppRedis::Bounds::FromPlusInfTo(1700000001, true);
  for (auto _ : state) {
    connection->BeginBatch(false);
    // Queues the commands with the places for their values. `results` must stay alive until
    // ExecuteBatch has returned.
    for (int i = 0; i < kBatch; ++i) {
      switch (i % 5) {
        case 0: connection->GetString(Key("agent:", i), results->texts[i]); break;
        case 1: connection->HashGetString(Key("hash:", i), "Session", results->texts[i]); break;
        case 2: connection->HashGetFields(Key("hash:", i), fields, results->lists[i]); break;
        case 3: connection->SortedSetCount(Key("zset:", i), results->counts[i]); break;
        case 4:
          connection->SortedSetRangeByScore(Key("zset:", i), bounds, 0, -1, results->lists[i]);
          break;
      }
    }
    if (!connection->ExecuteBatch()) {
      state.SkipWithError("batch failed");
    }
    benchmark::DoNotOptimize(results.get());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// Anything but a string, such as nil, becomes an empty string. The length is passed because the
// value may hold zero bytes.
std::string Text(const redisReply* reply) {
  return reply->type == REDIS_REPLY_STRING ? std::string(reply->str, reply->len) : std::string();
}

void BM_RawHiredisPipeline(benchmark::State& state) {
  redisContext* context = redisConnect("127.0.0.1", Server().Port());
  auto* auth = static_cast<redisReply*>(redisCommand(context, "AUTH %s", "bench-secret"));
  freeReplyObject(auth);
  auto results = std::make_unique<Results>();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      std::string key;
      switch (i % 5) {
        case 0:
          key = Key("agent:", i);
          // %b takes a pointer and a size_t, and the bytes are copied into the output buffer, so
          // `key` may go out of scope before the command is sent.
          redisAppendCommand(context, "GET %b", key.data(), key.size());
          break;
        case 1:
          key = Key("hash:", i);
          redisAppendCommand(context, "HGET %b Session", key.data(), key.size());
          break;
        case 2:
          key = Key("hash:", i);
          redisAppendCommand(context, "HMGET %b Session LastLogin LastLogout", key.data(),
                             key.size());
          break;
        case 3:
          key = Key("zset:", i);
          redisAppendCommand(context, "ZCARD %b", key.data(), key.size());
          break;
        case 4:
          key = Key("zset:", i);
          redisAppendCommand(context, "ZRANGEBYSCORE %b 1700000001 +inf LIMIT 0 -1", key.data(),
                             key.size());
          break;
      }
    }
    // Replies come back in the order of the commands, so i % 5 tells the kind again.
    for (int i = 0; i < kBatch; ++i) {
      void* raw = nullptr;
      if (redisGetReply(context, &raw) != REDIS_OK) {
        state.SkipWithError("reply lost");
        break;
      }
      auto* reply = static_cast<redisReply*>(raw);
      switch (i % 5) {
        case 0:
        case 1: results->texts[i] = Text(reply); break;
        case 3: results->counts[i] = reply->integer; break;
        // Kinds 2 and 4, the array replies. Without the clear, a list would grow by its three
        // fields or two members in each iteration.
        default:
          results->lists[i].clear();
          for (size_t e = 0; e < reply->elements; ++e) {
            results->lists[i].push_back(Text(reply->element[e]));
          }
      }
      freeReplyObject(reply);
    }
    benchmark::DoNotOptimize(results.get());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  redisFree(context);
}

}  // namespace

// Times are per batch, so 500 us would mean 0.5 us per command.
BENCHMARK(BM_RawHiredisPipeline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CppRedisBatch)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
