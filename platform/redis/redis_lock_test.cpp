/*
 * Tests Helpers::Lock and Helpers::Unlock against a real server, with a separate Pool standing for
 * each holder. The tests act through the helpers and then look at the key itself over the
 * fixture's own connection, so a wrong return value and a wrong server state both show.
 */
#include <atomic>
#include <thread>

#include "CppRedis.h"
#include "RedisTestFixture.h"

using namespace CppRedis;

namespace {

// A pool remembers the tokens of its own locks, so two pools on the same server are two
// independent holders, even within one process and thread.
class RedisLockTest : public RedisServersTest {
protected:
  Pool::Ptr NewHolder() { return Pool::Create("127.0.0.1", s_main->PortText(), s_main->Password(), PatientTimeouts()); }
};

TEST_F(RedisLockTest, OnlyTheHolderReleasesALock) {
  auto first = NewHolder();
  auto second = NewHolder();
  ASSERT_TRUE(Helpers::Lock(first, "Tarvo.lock:job 1", 30, 1, 1));
  EXPECT_FALSE(Helpers::Lock(second, "Tarvo.lock:job 1", 30, 1, 1));
  EXPECT_FALSE(Helpers::Lock(first, "Tarvo.lock:job 1", 30, 1, 1));  // not re-entrant

  // The failed Unlock must also leave the key in place, which the GET and the renewed Lock attempt
  // confirm.
  EXPECT_FALSE(Helpers::Unlock(second, "Tarvo.lock:job 1"));
  EXPECT_NE(s_main->Run({"GET", "Tarvo.lock:job 1"}), "");
  EXPECT_FALSE(Helpers::Lock(second, "Tarvo.lock:job 1", 30, 1, 1));

  EXPECT_TRUE(Helpers::Unlock(first, "Tarvo.lock:job 1"));
  EXPECT_EQ(s_main->Run({"EXISTS", "Tarvo.lock:job 1"}), "0");
  EXPECT_FALSE(Helpers::Unlock(first, "Tarvo.lock:job 1"));  // nothing held any more
  EXPECT_TRUE(Helpers::Lock(second, "Tarvo.lock:job 1", 30, 1, 1));
}

TEST_F(RedisLockTest, LockExpiresAfterItsTimeOut) {
  auto holder = NewHolder();
  ASSERT_TRUE(Helpers::Lock(holder, "lock", 20, 1, 1));
  // TTL answers -1 for a key without expiry and -2 for a missing key, so a positive value proves
  // that the expiry was set.
  int ttl = std::stoi(s_main->Run({"TTL", "lock"}));
  EXPECT_GT(ttl, 0);
  EXPECT_LE(ttl, 20);
  EXPECT_THROW(Helpers::Lock(holder, "other", 0, 1, 1), std::invalid_argument);
  EXPECT_THROW(Helpers::Lock(nullptr, "other", 5, 1, 1), std::invalid_argument);
  EXPECT_THROW(Helpers::Unlock(nullptr, "other"), std::invalid_argument);
}

// The lock expired and someone else took it: the former holder's unlock must
// leave the new holder's lock in place.
TEST_F(RedisLockTest, UnlockLeavesALockTakenOverByAnother) {
  auto holder = NewHolder();
  ASSERT_TRUE(Helpers::Lock(holder, "lock", 30, 1, 1));
  s_main->Run({"SET", "lock", "someone else"});
  EXPECT_FALSE(Helpers::Unlock(holder, "lock"));
  EXPECT_EQ(s_main->Run({"GET", "lock"}), "someone else");
}

TEST_F(RedisLockTest, RetriesUntilTheLockIsFree) {
  auto first = NewHolder();
  auto second = NewHolder();
  ASSERT_TRUE(Helpers::Lock(first, "lock", 30, 1, 1));
  // The lock is freed once the second holder has found it taken.
  auto sets = [] {
    const std::string stats = s_main->Run({"INFO", "commandstats"});
    const size_t at = stats.find("cmdstat_set:calls=");
    // The 18 skipped characters are the length of the search text; std::stoll then stops at the
    // comma, so "cmdstat_set:calls=7,usec=90" gives 7.
    return at == std::string::npos ? 0 : std::stoll(stats.substr(at + 18));
  };
  // Read before either thread goes on, so the second holder's first attempt is certain to raise
  // the count that the releaser waits for.
  const long long before = sets();
  std::thread releaser([&] {
    while (sets() == before) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Helpers::Unlock(first, "lock");
  });
  EXPECT_TRUE(Helpers::Lock(second, "lock", 30, 1500, 20));
  releaser.join();
}

TEST_F(RedisLockTest, ConcurrentHoldersGetTheLockOnce) {
  std::vector<Pool::Ptr> holders;
  for (int i = 0; i < 8; ++i) {
    holders.push_back(NewHolder());
  }
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (auto& holder : holders) {
    // Lock's bool adds 0 or 1, so the sum is the number of winners.
    threads.emplace_back([&] { taken += Helpers::Lock(holder, "lock", 30, 1, 1); });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(taken, 1);
}

TEST_F(RedisLockTest, UnreachableServerThrows) {
  // The server is up but refuses this password. Lock must pass the Error on, since false would
  // look like a lock held by someone else.
  auto wrong = Pool::Create("127.0.0.1", s_main->PortText(), "wrong");
  EXPECT_THROW(Helpers::Lock(wrong, "lock", 5, 1, 1), Error);
  EXPECT_EQ(s_main->Run({"EXISTS", "lock"}), "0");
}

}  // namespace
