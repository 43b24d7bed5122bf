/*
 * Checks how long a cached value is served, who gets a stale one during a refetch, and what a
 * failing fetch leaves behind. Each cache is built from a fetch lambda and a clock function taken
 * from FakeClock, so cache time passes only through Advance and no test sleeps. Where a Get must
 * overlap a fetch, the fetch announces itself on one promise and blocks on another. The
 * channel-limit tests run the loader against a StoreCassandra filled from JSON, first directly and
 * then behind a Cached.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "Quillet.h"
#include "caches.h"
#include "libcassandra/cassandra.h"
#include "log_capture.h"
#include "store_testing.h"

using namespace NTessaview;
using NTessaviewTest::LogCapture;
using NTessaviewTest::StoreCassandra;

namespace {

// A clock that moves only when a test says so.
struct FakeClock {
  // Shared, so that clock functions already handed to a cache see later advances; atomic, because
  // a refetch may read the time on another thread. The count is in CacheTime's own unit.
  std::shared_ptr<std::atomic<CacheTime::rep>> ticks =
      std::make_shared<std::atomic<CacheTime::rep>>(CacheTime::duration(std::chrono::hours(1000)).count());
  CacheClock Clock() const {
    // The lambda holds its own pointer to the ticks instead of this, so it stays valid when the
    // FakeClock is copied or destroyed.
    auto shared = ticks;
    return [shared] { return CacheTime(CacheTime::duration(shared->load())); };
  }
  void Advance(std::chrono::milliseconds by) {
    *ticks += std::chrono::duration_cast<CacheTime::duration>(by).count();
  }
};

TEST(CachedTest, ServesWithinFiveSecondsAndRefetchesAfter) {
  FakeClock clock;
  int fetches = 0;
  // The value is the number of the fetch that made it, so a result of 2 proves that a second fetch
  // took place.
  Cached<int> cache([&] { return std::make_shared<const int>(++fetches); }, clock.Clock());
  EXPECT_EQ(*cache.Get(), 1);
  clock.Advance(std::chrono::milliseconds(4999));
  EXPECT_EQ(*cache.Get(), 1);
  // This reaches exactly 5000 ms, which already counts as stale for Cached. CachedObject differs:
  // at exactly its cache time it still serves the old value.
  clock.Advance(std::chrono::milliseconds(1));
  EXPECT_EQ(*cache.Get(), 2);
  EXPECT_EQ(fetches, 2);
}

TEST(CachedTest, CantUpdateKeepsTheOldValueOrReachesTheFirstCaller) {
  FakeClock clock;
  bool fail = true;
  int value = 0;
  Cached<int> cache(
      [&]() -> std::shared_ptr<const int> {
        if (fail) throw CantUpdateCacheException("nothing new");
        return std::make_shared<const int>(++value);
      },
      clock.Clock());
  LogCapture log;
  // There is no old value to fall back on yet, so the exception reaches the caller. It is logged
  // all the same, as the first of the two warnings expected below.
  EXPECT_THROW(cache.Get(), CantUpdateCacheException);
  fail = false;
  EXPECT_EQ(*cache.Get(), 1);
  fail = true;
  clock.Advance(std::chrono::seconds(6));
  // The value is six seconds old and the refetch fails, but this exception type is swallowed and
  // the old value returned.
  EXPECT_EQ(*cache.Get(), 1);
  EXPECT_EQ(log.Lines(Quillet::LEVEL_WARNING),
            (std::vector<std::string>{"Cached: Exception retrieving cached data. nothing new",
                                      "Cached: Exception retrieving cached data. nothing new"}));
  // The old value got a fresh five seconds: no fetch until they pass.
  fail = false;
  // Four seconds after the failed refetch the value is ten seconds old. A fetch would succeed now
  // and give 2, so getting 1 shows that none was made; two seconds later the new period is over.
  clock.Advance(std::chrono::seconds(4));
  EXPECT_EQ(*cache.Get(), 1);
  clock.Advance(std::chrono::seconds(2));
  EXPECT_EQ(*cache.Get(), 2);
}

TEST(CachedTest, OtherExceptionsLeaveTheStaleValueForTwoMinutes) {
  FakeClock clock;
  bool fail = false;
  int value = 0;
  Cached<int> cache(
      [&]() -> std::shared_ptr<const int> {
        if (fail) throw std::runtime_error("broken");
        return std::make_shared<const int>(++value);
      },
      clock.Clock());
  EXPECT_EQ(*cache.Get(), 1);
  fail = true;
  clock.Advance(std::chrono::seconds(6));
  EXPECT_THROW(cache.Get(), std::runtime_error);
  // The two minutes run from the failed refetch, not from the first fetch: 119 seconds after it
  // the old value is served without a fetch, and at 121 seconds the cache tries again and throws.
  clock.Advance(std::chrono::seconds(119));
  EXPECT_EQ(*cache.Get(), 1);
  clock.Advance(std::chrono::seconds(2));
  EXPECT_THROW(cache.Get(), std::runtime_error);
}

// While one caller refetches a stale value, the others get it at once.
template <typename Cache>
void ExpectStaleServedDuringFetch(Cache& cache, FakeClock& clock, std::promise<void>& entered,
                                  std::promise<void>& release, std::chrono::seconds age) {
  // The cache must already hold 1, age must make that value stale, and the second fetch must block
  // on release after setting entered.
  clock.Advance(age);
  // launch::async forces a separate thread. A deferred call would run only inside refetch.get(),
  // and the wait for entered would never end.
  auto refetch = std::async(std::launch::async, [&] { return *cache.Get(); });
  entered.get_future().wait();
  // A fatal assertion here would return before release is set, and the future's destructor would
  // then wait forever for the blocked fetch.
  EXPECT_EQ(*cache.Get(), 1);  // the refetch is blocked: this cannot be it
  release.set_value();
  EXPECT_EQ(refetch.get(), 2);
  // The refetched value was stored for later callers; another fetch would have given 3.
  EXPECT_EQ(*cache.Get(), 2);
}

TEST(CachedTest, StaleValueIsServedWhileOneCallerFetches) {
  FakeClock clock;
  int value = 0;
  std::promise<void> entered, release;
  Cached<int> cache(
      [&] {
        // Only the second fetch touches the promises: the first must fill the cache without
        // blocking, and a promise can be set, and its future taken, only once.
        if (++value == 2) {
          entered.set_value();
          release.get_future().wait();
        }
        return std::make_shared<const int>(value);
      },
      clock.Clock());
  EXPECT_EQ(*cache.Get(), 1);
  ExpectStaleServedDuringFetch(cache, clock, entered, release, std::chrono::seconds(6));
}

TEST(CachedObjectTest, RefetchesAfterItsCacheTimeAndServesStaleMeanwhile) {
  FakeClock clock;
  int value = 0;
  std::promise<void> entered, release;
  CachedObject<int> cache(
      [&] {
        if (++value == 2) {
          entered.set_value();
          release.get_future().wait();
        }
        return std::make_shared<int>(value);
      },
      std::chrono::seconds(5), clock.Clock());
  EXPECT_EQ(*cache.Get(), 1);
  clock.Advance(std::chrono::seconds(5));
  EXPECT_EQ(*cache.Get(), 1);  // not earlier than now: still valid
  // One more second makes the value six seconds old, past its cache time of five.
  ExpectStaleServedDuringFetch(cache, clock, entered, release, std::chrono::seconds(1));
}

TEST(CachedObjectTest, EmptyValuesAreFetchedAgainAndExceptionsPass) {
  FakeClock clock;
  int calls = 0;
  CachedObject<int> cache(
      [&]() -> std::shared_ptr<int> {
        ++calls;
        // A null result is handed to the caller but not kept, so the next Get fetches again
        // although the clock has not moved.
        if (calls == 1) return nullptr;
        if (calls == 3) throw std::runtime_error("down");
        return std::make_shared<int>(calls);
      },
      std::chrono::seconds(60), clock.Clock());
  EXPECT_EQ(cache.Get(), nullptr);
  EXPECT_EQ(*cache.Get(), 2);
  clock.Advance(std::chrono::seconds(61));
  EXPECT_THROW(cache.Get(), std::runtime_error);
  // The stale value stays for four cache times after a failed refetch.
  EXPECT_EQ(*cache.Get(), 2);
  // Still three calls: the Get after the failed refetch was answered from the stale value.
  EXPECT_EQ(calls, 3);
}

std::map<std::string, int> Limits(const InteractionTypes& table, const std::string& type,
                                  const std::string& vcc, const std::string& campaign,
                                  const std::string& member) {
  return table.capability(type, vcc, campaign, member);
}

TEST(ChannelLimitsTest, RowKeysFillTheirLevels) {
  // The rows cover the odd cases: a text with a leading number, a text without one, a key with a
  // fifth part, a key without a level, and a row that lacks the capability column.
  StoreCassandra cassandra(R"({"Agent": {"InteractionTypes": [
      {"key": "CALL@system", "columns": {"attentionCapability": "3"}},
      {"key": "CHAT@v1", "columns": {"attentionCapability": "4"}},
      {"key": "CHAT@v1@c1", "columns": {"attentionCapability": "5 per agent"}},
      {"key": "CHAT@v1@c1@ag1@extra", "columns": {"attentionCapability": "six"}},
      {"key": "MAIL", "columns": {"attentionCapability": "9"}},
      {"key": "SMS@v1", "columns": {"other": "1"}}]}})");
  libcassandra::CassandraPool pool;
  pool.Seed("127.0.0.1", cassandra.Port());
  LogCapture log;
  const auto table = LoadChannelLimits(pool);
  const std::map<std::string, int> call = Limits(*table, "CALL", "v1", "c1", "ag1");
  EXPECT_EQ(call, (std::map<std::string, int>{{"system", 3}, {"vcc", -1}, {"campaign", -1}, {"member", -1}}));
  const std::map<std::string, int> chat = Limits(*table, "CHAT", "v1", "c1", "ag1");
  // -1 marks a level without a row. "5 per agent" counts as 5 and "six" as 0, and the "@extra"
  // part of the member key is ignored.
  EXPECT_EQ(chat, (std::map<std::string, int>{{"system", -1}, {"vcc", 4}, {"campaign", 5}, {"member", 0}}));
  EXPECT_EQ(table->types(), (std::set<std::string>{"CALL", "CHAT"}));
  const auto info = log.Lines(Quillet::LEVEL_INFO);
  // One opening line plus one for each of the five rows that have attentionCapability. MAIL is
  // logged too, although it names no level and so is not among the types; SMS gives no line.
  ASSERT_EQ(info.size(), 6u);
  EXPECT_EQ(info[0], "Populating channel limits.");
  EXPECT_EQ(info[1], "Found limit for channel: CALL@system -> 3");
  EXPECT_EQ(info[5], "Found limit for channel: MAIL -> 9");
}

// The store's cache over the loader, with a fetch counter and a fake clock.
struct LimitsCache {
  // The lambda keeps this and a reference to the pool, so the object must stay where it was built
  // and the pool must outlive it.
  explicit LimitsCache(libcassandra::CassandraPool& pool)
      : cache(
            [this, &pool] {
              ++loads;
              return LoadChannelLimits(pool);
            },
            clock.Clock()) {}
  // Must be declared before cache: members are initialized in declaration order, and the cache's
  // initializer calls clock.Clock().
  FakeClock clock;
  int loads = 0;
  Cached<InteractionTypes> cache;
};

TEST(ChannelLimitsTest, CacheLoadsOncePerWindowAndKeepsItsTableWhenCassandraFails) {
  StoreCassandra cassandra(R"({"Agent": {"InteractionTypes": [
      {"key": "CALL@system", "columns": {"attentionCapability": "3"}}]}})");
  libcassandra::CassandraPool pool;
  pool.Seed("127.0.0.1", cassandra.Port());
  LimitsCache limits(pool);
  LogCapture log;

  // Holding the first table keeps its address in use, so the pointer comparisons below tell a
  // reused table from a newly loaded one.
  const auto first = limits.cache.Get();
  EXPECT_EQ(limits.cache.Get(), first);
  EXPECT_EQ(limits.loads, 1);
  limits.clock.Advance(std::chrono::seconds(5));
  EXPECT_NE(limits.cache.Get(), first);
  EXPECT_EQ(limits.loads, 2);

  // The family becomes empty: the previous table stays, with a warning.
  {
    libcassandra::ManagedCassandra client("Agent", pool);
    client.truncate("InteractionTypes");
  }
  limits.clock.Advance(std::chrono::seconds(5));
  const auto kept = limits.cache.Get();
  EXPECT_EQ(kept->capability("CALL", "", "", "")["system"], 3);
  EXPECT_EQ(log.Lines(Quillet::LEVEL_WARNING),
            std::vector<std::string>{
                "Cached: Exception retrieving cached data. PopulateChannelLimits: empty result"});

  // Cassandra goes away: a failed read must not lift every limit.
  cassandra.Server().Stop();
  // The failed refetch before gave the old table five more seconds, so they must pass before the
  // cache reads again.
  limits.clock.Advance(std::chrono::seconds(5));
  EXPECT_EQ(limits.cache.Get()->capability("CALL", "", "", "")["system"], 3);
  // The first load, one refetch, the load of the emptied family and the one after the stop: both
  // failures were real attempts.
  EXPECT_EQ(limits.loads, 4);
}

TEST(ChannelLimitsTest, FirstLoadOfAnEmptyOrUnreadableFamilyThrows) {
  StoreCassandra empty("");
  // The second argument names families whose reads fail, as opposed to a family that merely has no
  // rows.
  StoreCassandra missing("", {"InteractionTypes"});
  for (StoreCassandra* cassandra : {&empty, &missing}) {
    libcassandra::CassandraPool pool;
    pool.Seed("127.0.0.1", cassandra->Port());
    // A new cache for each server, so there is no earlier table that could hide the failure.
    LimitsCache limits(pool);
    EXPECT_THROW(limits.cache.Get(), CantUpdateCacheException);
  }
  libcassandra::CassandraPool pool;
  pool.Seed("127.0.0.1", empty.Port());
  try {
    LoadChannelLimits(pool);
    FAIL() << "no exception";
  } catch (const CantUpdateCacheException& e) {
    EXPECT_STREQ(e.what(), "PopulateChannelLimits: empty result");
  }
}

}  // namespace
