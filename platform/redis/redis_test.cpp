/*
 * Tests the client against real servers from the fixture and, for replies that a real server would
 * not give, against a small scripted one. Most tests seed keys over the fixture's admin
 * connection, queue commands on a pooled Connection, run ExecuteBatch and compare the
 * out-parameters. Those are preset to values the server would not return, so a parameter that was
 * never written shows up. Other tests cover the pool's checks, lost connections, SIGPIPE,
 * time-outs, sharing between threads and the limit on array sizes.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "CppRedis.h"
#include "ReplyLimits.h"
#include "RedisTestFixture.h"
#include "SigpipeGuard.h"

using namespace CppRedis;
using Texts = std::vector<std::string>;
using TextMap = std::map<std::string, std::string>;

namespace {

// For the server that never answers.
Timeouts Short() {
  Timeouts timeouts;
  // Together about 800 ms at worst, well under the 2 s that SilentServerTimesOut allows for a
  // connect and one unanswered command.
  timeouts.connect = std::chrono::milliseconds(500);
  timeouts.command = std::chrono::milliseconds(300);
  return timeouts;
}

// Each test gets a fresh pool, so no idle connection passes from one test to the next; the test
// that counts the server's clients depends on that.
class RedisClientTest : public RedisServersTest {
protected:
  void SetUp() override {
    RedisServersTest::SetUp();
    m_pool = Pool::Create("127.0.0.1", s_main->PortText(), s_main->Password(), PatientTimeouts());
  }
  Pool::Ptr m_pool;
};

TEST_F(RedisClientTest, ReadsSeededKeysWithEveryCommand) {
  s_main->Run({"SET", "str", "text value"});
  // The flag fields cover both outcomes of ReadFlag: "1" and "TRUE" read as true, "0" and "yes" as
  // false.
  s_main->Run({"HSET", "hash", "f1", "v1", "active", "1", "off", "0", "upper", "TRUE", "word",
               "yes"});
  s_main->Run({"ZADD", "zset", "1.5", "a", "2.25", "b", "3", "c"});

  auto c = m_pool->GetConnection();
  // Each flag starts as the opposite of its expected result, so one that stays unwritten fails its
  // check.
  bool exists = false, active = false, off = true, upper = false, word = true;
  std::string text = "x", field = "x", first = "x";
  Texts fields{"x"}, all{"x"}, lastTwo, fromIncluded, fromExcluded, page;
  TextMap hash;
  int64_t count = -1;
  double score = -1;

  c->BeginBatch(false);
  c->KeyExists("str", exists);
  c->GetString("str", text);
  c->HashGetString("hash", "f1", field);
  c->HashGetBool("hash", "active", active);
  c->HashGetBool("hash", "off", off);
  c->HashGetBool("hash", "upper", upper);
  c->HashGetBool("hash", "word", word);
  c->HashGetFields("hash", {"f1", "nothing", "active"}, fields);
  c->HashGetAll("hash", hash);
  c->SortedSetCount("zset", count);
  c->SortedSetFirstWithScore("zset", 0, first, score);
  c->SortedSetRangeByRank("zset", 0, -1, all);
  // Negative ranks count from the end: -2 to -1 are the last two of a, b and c.
  c->SortedSetRangeByRank("zset", -2, -1, lastTwo);
  // "b" has exactly the score 2.25, so it appears with the included bound and is missing with the
  // excluded one.
  c->SortedSetRangeByScore("zset", Bounds::FromPlusInfTo(2.25, true), 0, -1, fromIncluded);
  c->SortedSetRangeByScore("zset", Bounds::FromPlusInfTo(2.25, false), 0, -1, fromExcluded);
  // The last two numbers are an offset and a count: of a, b and c, skip one and take one, which
  // leaves "b".
  c->SortedSetRangeByScore("zset", Bounds::FromPlusInfTo(0, true), 1, 1, page);
  ASSERT_TRUE(c->ExecuteBatch());

  EXPECT_TRUE(exists);
  EXPECT_EQ(text, "text value");
  EXPECT_EQ(field, "v1");
  EXPECT_TRUE(active);
  EXPECT_FALSE(off);
  EXPECT_TRUE(upper);
  EXPECT_FALSE(word);
  // The unknown field keeps its place as an empty text, so results still line up with the
  // requested fields.
  EXPECT_EQ(fields, (Texts{"v1", "", "1"}));
  EXPECT_EQ(hash, (TextMap{{"f1", "v1"}, {"active", "1"}, {"off", "0"}, {"upper", "TRUE"},
                           {"word", "yes"}}));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(first, "a");
  EXPECT_EQ(score, 1.5);
  EXPECT_EQ(all, (Texts{"a", "b", "c"}));
  EXPECT_EQ(lastTwo, (Texts{"b", "c"}));
  EXPECT_EQ(fromIncluded, (Texts{"b", "c"}));
  EXPECT_EQ(fromExcluded, (Texts{"c"}));
  EXPECT_EQ(page, (Texts{"b"}));
}

TEST_F(RedisClientTest, MissingKeysGiveEmptyValues) {
  auto c = m_pool->GetConnection();
  bool exists = true, flag = true;
  std::string text = "x", field = "x", member = "x";
  Texts fields, byRank{"x"}, byScore{"x"}, none{"x"};
  TextMap hash{{"x", "y"}};
  int64_t count = -1;
  double score = -1;

  c->BeginBatch(false);
  c->KeyExists("missing", exists);
  c->GetString("missing", text);
  c->HashGetString("missing", "f", field);
  c->HashGetBool("missing", "f", flag);
  // Two fields asked of a missing hash still give two empty texts, while the empty field list
  // below gives an empty result and must clear the preset "x".
  c->HashGetFields("missing", {"a", "b"}, fields);
  c->HashGetFields("missing", {}, none);
  c->HashGetAll("missing", hash);
  c->SortedSetCount("missing", count);
  c->SortedSetFirstWithScore("missing", 0, member, score);
  c->SortedSetRangeByRank("missing", -5, -1, byRank);
  c->SortedSetRangeByScore("missing", Bounds::FromPlusInfTo(0, true), 0, -1, byScore);
  ASSERT_TRUE(c->ExecuteBatch());

  EXPECT_FALSE(exists);
  EXPECT_EQ(text, "");
  EXPECT_EQ(field, "");
  EXPECT_FALSE(flag);
  EXPECT_EQ(fields, (Texts{"", ""}));
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(hash.empty());
  EXPECT_EQ(count, 0);
  EXPECT_EQ(member, "");
  EXPECT_EQ(score, 0);
  EXPECT_TRUE(byRank.empty());
  EXPECT_TRUE(byScore.empty());
}

TEST_F(RedisClientTest, OutParametersAreWrittenByExecuteBatchOnly) {
  s_main->Run({"SET", "k", "v"});
  auto c = m_pool->GetConnection();
  std::string value = "before";
  c->GetString("k", value);  // no BeginBatch: still completed by the next ExecuteBatch
  EXPECT_EQ(value, "before");
  ASSERT_TRUE(c->ExecuteBatch());
  EXPECT_EQ(value, "v");

  // A batch is used once: executing again sends nothing and changes nothing.
  value = "kept";
  // An empty batch counts as a success.
  EXPECT_TRUE(c->ExecuteBatch());
  EXPECT_EQ(value, "kept");
}

// Each command on a key of the wrong type: the batch fails, no out-parameter
// of it is written, and the connection serves the next batch.
TEST_F(RedisClientTest, WrongTypeFailsTheBatchAndWritesNothing) {
  s_main->Run({"SET", "str", "v"});
  s_main->Run({"HSET", "hash", "f", "v"});
  std::string text;
  bool flag;
  Texts texts;
  TextMap map;
  int64_t count;
  double score;
  // The lambdas capture the variables above by reference, so each case writes into the same ones,
  // and they must be reset before every round.
  const std::vector<std::pair<const char*, std::function<void(Connection&)>>> cases = {
      {"GET on a hash", [&](Connection& c) { c.GetString("hash", text); }},
      {"HGET on a string", [&](Connection& c) { c.HashGetString("str", "f", text); }},
      {"HGET bool on a string", [&](Connection& c) { c.HashGetBool("str", "f", flag); }},
      {"HMGET on a string", [&](Connection& c) { c.HashGetFields("str", {"f"}, texts); }},
      {"HGETALL on a string", [&](Connection& c) { c.HashGetAll("str", map); }},
      {"ZCARD on a string", [&](Connection& c) { c.SortedSetCount("str", count); }},
      {"ZRANGE WITHSCORES on a hash",
       [&](Connection& c) { c.SortedSetFirstWithScore("hash", 0, text, score); }},
      {"ZRANGE on a hash", [&](Connection& c) { c.SortedSetRangeByRank("hash", 0, -1, texts); }},
      {"ZRANGEBYSCORE on a string",
       [&](Connection& c) {
         c.SortedSetRangeByScore("str", Bounds::FromPlusInfTo(0, true), 0, -1, texts);
       }},
  };
  auto c = m_pool->GetConnection();
  // In an atomic batch the error arrives as an element inside the transaction's array rather than
  // as a reply of its own, so both forms are tried.
  for (bool atomic : {false, true}) {
    for (const auto& [name, queue] : cases) {
      SCOPED_TRACE(std::string(name) + (atomic ? " (atomic)" : ""));
      text = "sentinel";
      flag = true;
      texts = {"sentinel"};
      map = {{"sentinel", ""}};
      count = -7;
      score = -7;
      std::string good = "sentinel";
      c->BeginBatch(atomic);
      // This GET succeeds on the server, yet its result must be withheld because a later command
      // of the same batch fails.
      c->GetString("str", good);
      queue(*c);
      EXPECT_FALSE(c->ExecuteBatch());
      EXPECT_EQ(good, "sentinel");
      EXPECT_EQ(text, "sentinel");
      EXPECT_TRUE(flag);
      EXPECT_EQ(texts, Texts{"sentinel"});
      EXPECT_EQ(map.size(), 1u);
      EXPECT_EQ(count, -7);
      EXPECT_EQ(score, -7);

      // A reply left unread from the failed batch would be taken for the answer to this GET, so
      // the right value proves that the connection is still in step.
      c->GetString("str", good);
      ASSERT_TRUE(c->ExecuteBatch());
      EXPECT_EQ(good, "v");
    }
  }
}

// The HMGET without fields sits between two commands that do get replies. If it were counted as
// awaiting one, the count would be read from the wrong reply.
TEST_F(RedisClientTest, AtomicBatchReadsLikeAPipeline) {
  s_main->Run({"SET", "k", "v"});
  s_main->Run({"ZADD", "z", "1", "a", "2", "b"});
  auto c = m_pool->GetConnection();
  std::string value;
  int64_t count = 0;
  Texts members;
  c->BeginBatch(true);
  c->GetString("k", value);
  c->HashGetFields("k", {}, members);  // asks nothing, still part of the batch
  c->SortedSetCount("z", count);
  ASSERT_TRUE(c->ExecuteBatch());
  EXPECT_EQ(value, "v");
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(members.empty());
}

// Keys and fields travel byte for byte as one argument each, whatever they hold.
TEST_F(RedisClientTest, OddKeysStayOneArgument) {
  // The keys hold what could break a text protocol: spaces, quotes, line breaks, a zero byte,
  // something that looks like a command, nothing at all, and non-ASCII letters. The length 9 is
  // needed because a plain literal would end at the zero byte.
  const Texts keys = {"agent one@north",     "quote\"d 'key'", "line\r\nbreak",
                      std::string("zero\0byte", 9), "*3\r\n$3\r\nSET\r\n", "",
                      "ключ"};
  for (const auto& key : keys) {
    s_main->Run({"SET", key, key + "!"});
    s_main->Run({"HSET", "hash", key, key + "?"});
  }
  auto c = m_pool->GetConnection();
  // Sized in advance because the batch keeps references to the elements until ExecuteBatch;
  // growing the vectors in between would leave those references dangling.
  std::vector<std::string> values(keys.size()), fields(keys.size());
  std::vector<char> exists(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    c->GetString(keys[i], values[i]);
    c->HashGetString("hash", keys[i], fields[i]);
  }
  ASSERT_TRUE(c->ExecuteBatch());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(values[i], keys[i] + "!");
    EXPECT_EQ(fields[i], keys[i] + "?");
  }
  // Seven keys plus "hash" make 8; a key cut short or merged with another would change the number.
  EXPECT_EQ(s_main->Run({"DBSIZE"}), std::to_string(keys.size() + 1));
}

// A bound must select exactly the scores from the given one on, also when
// the neighbouring score differs in the last bit only.
TEST_F(RedisClientTest, ScoreBoundsKeepFullPrecision) {
  const double bases[] = {1.0, 0.1, -2.5, 1700000000.123456, 1e-300, 123456789.98765432};
  auto c = m_pool->GetConnection();
  for (double base : bases) {
    SCOPED_TRACE(base);
    // The nearest doubles on either side, with nothing between them and base. A bound written with
    // too few digits would round onto a neighbour and select one member too many or too few.
    double above = std::nextafter(base, std::numeric_limits<double>::infinity());
    double below = std::nextafter(base, -std::numeric_limits<double>::infinity());
    s_main->Run({"DEL", "z"});
    s_main->Run({"ZADD", "z", ScoreText(below), "below", ScoreText(base), "at", ScoreText(above),
                 "above"});
    Texts included, excluded, fromAbove;
    std::string member;
    double score = 0;
    c->SortedSetRangeByScore("z", Bounds::FromPlusInfTo(base, true), 0, -1, included);
    c->SortedSetRangeByScore("z", Bounds::FromPlusInfTo(base, false), 0, -1, excluded);
    c->SortedSetRangeByScore("z", Bounds::FromPlusInfTo(above, true), 0, -1, fromAbove);
    // Rank 1 is the middle one of below, at and above; its score must come back as exactly the
    // same double.
    c->SortedSetFirstWithScore("z", 1, member, score);
    ASSERT_TRUE(c->ExecuteBatch());
    EXPECT_EQ(included, (Texts{"at", "above"}));
    EXPECT_EQ(excluded, (Texts{"above"}));
    EXPECT_EQ(fromAbove, (Texts{"above"}));
    EXPECT_EQ(member, "at");
    EXPECT_EQ(score, base);
  }
  EXPECT_EQ(ScoreText(std::numeric_limits<double>::infinity()), "+inf");
  EXPECT_EQ(ScoreText(-std::numeric_limits<double>::infinity()), "-inf");
  // NaN compares with nothing, so it cannot bound a range.
  EXPECT_THROW(Bounds::FromPlusInfTo(std::nan(""), true), std::invalid_argument);
}

TEST_F(RedisClientTest, PoolRefusesBadAddressesAndContactsNothingOnCreation) {
  // Each text fails for its own reason: "123456" is too long, "65536" and "0" are out of range,
  // and the others are empty or hold something other than digits.
  for (const char* port : {"", "abc", "0", "65536", "12x", "-1", "123456", " 80"}) {
    SCOPED_TRACE(port);
    EXPECT_THROW(Pool::Create("127.0.0.1", port, ""), std::invalid_argument);
  }
  EXPECT_THROW(Pool::Create("", "6379", ""), std::invalid_argument);

  // Nothing listens on a port that was just free; creating the pool is fine,
  // taking a connection is not.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The address has port 0, so the kernel picks a free one, and getsockname reads back which.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  close(fd);
  auto pool = Pool::Create("127.0.0.1", std::to_string(ntohs(address.sin_port)), "", PatientTimeouts());
  EXPECT_THROW(pool->GetConnection(), Error);
}

TEST_F(RedisClientTest, WrongPasswordMakesGetConnectionThrow) {
  // The empty password takes the PING path, where the server answers NOAUTH; the other two are
  // refused by AUTH itself.
  for (const std::string& password : {std::string("wrong"), std::string(""), s_agent->Password()}) {
    SCOPED_TRACE(password);
    auto pool = Pool::Create("127.0.0.1", s_main->PortText(), password, PatientTimeouts());
    try {
      pool->GetConnection();
      ADD_FAILURE() << "GetConnection did not throw";
    } catch (const Error& error) {
      // An empty text is found in every string, so this check makes sense for real passwords
      // alone.
      if (!password.empty()) {
        EXPECT_EQ(std::string(error.what()).find(password), std::string::npos)
            << "the password leaked into the message";
      }
    }
  }
  // The right password still gets in after the refusals.
  EXPECT_NO_THROW(m_pool->GetConnection());
}

TEST_F(RedisClientTest, TwoServersWithTheirOwnPasswordsStayApart) {
  // Both servers hold the same key with different values, so a connection to the wrong one would
  // show in what is read.
  s_main->Run({"SET", "who", "main"});
  s_agent->Run({"SET", "who", "agent"});
  auto agentPool = Pool::Create("127.0.0.1", s_agent->PortText(), s_agent->Password(), PatientTimeouts());
  auto main = m_pool->GetConnection();
  auto agent = agentPool->GetConnection();
  std::string fromMain, fromAgent;
  main->GetString("who", fromMain);
  agent->GetString("who", fromAgent);
  ASSERT_TRUE(main->ExecuteBatch());
  ASSERT_TRUE(agent->ExecuteBatch());
  EXPECT_EQ(fromMain, "main");
  EXPECT_EQ(fromAgent, "agent");

  // Each password is valid on its own server; here the main one is tried on the agent's server and
  // must be refused.
  auto crossed = Pool::Create("127.0.0.1", s_agent->PortText(), s_main->Password(), PatientTimeouts());
  EXPECT_THROW(crossed->GetConnection(), Error);
}

TEST_F(RedisClientTest, ConnectionsAreReusedAndDeadOnesDropped) {
  s_main->Run({"SET", "k", "v"});
  auto read = [](Connection& c) {
    std::string value;
    c.GetString("k", value);
    return c.ExecuteBatch() && value == "v";
  };
  auto clients = [] {
    std::string list = s_main->Run({"CLIENT", "LIST"});
    int count = 0;
    // Each client is a line beginning with "id=". A match counts when it is at the start or
    // follows a line break, so the same letters inside a longer field name are not taken for a
    // client.
    for (size_t at = list.find("id="); at != std::string::npos; at = list.find("id=", at + 1)) {
      count += at == 0 || list[at - 1] == '\n';
    }
    return count;
  };
  {
    // The inner block ends the Connection's life, which hands its socket back to the pool before
    // the next block asks for one.
    auto c = m_pool->GetConnection();
    ASSERT_TRUE(read(*c));
  }
  {
    auto c = m_pool->GetConnection();  // the idle one again, no new connection
    ASSERT_TRUE(read(*c));
    EXPECT_EQ(clients(), 2);  // the admin connection and this one
  }

  // The server drops the idle connection: the pool must not hand it out.
  s_main->Run({"CLIENT", "KILL", "TYPE", "normal", "SKIPME", "yes"});
  {
    // KILL with SKIPME spares the admin connection that sends it. The idle socket now reads as
    // closed, IsUsable turns it down, and GetConnection opens another.
    auto c = m_pool->GetConnection();
    EXPECT_TRUE(read(*c));

    // Lost while in use: that batch fails, the next one runs on a new connection.
    s_main->Run({"CLIENT", "KILL", "TYPE", "normal", "SKIPME", "yes"});
    EXPECT_FALSE(read(*c));
    // The same Connection object is used again; it must replace its lost socket by itself.
    EXPECT_TRUE(read(*c));
  }
}

// Writing a large batch to a connection that the server closed: the batch
// fails, SIGPIPE must not end the process, and none is left pending; both
// with a guard per batch and in a thread that blocked SIGPIPE once.
TEST_F(RedisClientTest, WritingToAClosedConnectionFailsOnlyTheBatch) {
  auto writeToClosed = [this](bool blockForThread) {
    if (blockForThread) SigpipeGuard::BlockForThisThread();
    // Taken before the KILL, because afterwards the pool would notice the closed socket and give a
    // new one, and nothing would be written to a dead one.
    auto c = m_pool->GetConnection();
    s_main->Run({"CLIENT", "KILL", "TYPE", "normal", "SKIPME", "yes"});
    // Gives the server's close time to arrive before the write starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Each key is 8 MiB, so the batch is over 16 MiB and takes many writes. The first write to a
    // closed peer may still succeed; a later one, after the peer's reset, raises SIGPIPE.
    const std::string huge(8 << 20, 'k');
    std::string first, second;
    c->GetString(huge, first);
    c->GetString(huge, second);
    EXPECT_FALSE(c->ExecuteBatch());
    sigset_t pending, mask;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << blockForThread;
    // With a null new set this call changes nothing and just reads the current mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    if (blockForThread) {
      EXPECT_EQ(sigismember(&mask, SIGPIPE), 1);
    }
  };
  writeToClosed(false);
  // The block lasts for the rest of a thread's life, so this case runs in a thread of its own and
  // leaves the test thread's mask as it was.
  std::thread([&] { writeToClosed(true); }).join();
}

TEST_F(RedisClientTest, SilentServerTimesOut) {
  // A listening socket that nobody accepts from: the kernel completes the
  // connection, but no answer ever comes.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 8), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);

  // Without a password the pool waits for the answer to PING, with one for the answer to AUTH;
  // both waits must end by the command time-out.
  for (const std::string& password : {std::string(), std::string("pw")}) {
    auto pool = Pool::Create("127.0.0.1", std::to_string(ntohs(address.sin_port)), password,
                             Short());
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(pool->GetConnection(), Error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  close(fd);
}

TEST_F(RedisClientTest, OnePoolServesManyThreads) {
  for (int i = 0; i < 8; ++i) {
    s_main->Run({"SET", "k" + std::to_string(i), std::to_string(i)});
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop goes on changing t while the threads
    // run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        auto c = m_pool->GetConnection();
        std::string value;
        c->GetString("k" + std::to_string(t), value);
        // Each thread reads its own key, so a socket shared by two threads at once would show as a
        // foreign value or a failed batch over the 320 rounds.
        if (!c->ExecuteBatch() || value != std::to_string(t)) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures, 0);
}

// A server written from the RESP layout that answers PING, then answers the
// first command with `reply` and holds the connection until the client
// closes it.
class ScriptedServer {
public:
  // The socket listens before the constructor returns, so a client may connect right away, even if
  // the thread has not reached accept yet. PING is the one greeting it understands, so its pools
  // need an empty password.
  explicit ScriptedServer(std::string reply) : m_reply(std::move(reply)) {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_listener, 1);
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = std::to_string(ntohs(address.sin_port));
    m_thread = std::thread([this] { Serve(); });
  }
  // The join waits until the client has closed its connection. The server must therefore be
  // declared before the pool and the connection, so that they are destroyed first.
  ~ScriptedServer() {
    m_thread.join();
    close(m_listener);
  }
  const std::string& Port() const { return m_port; }

private:
  void Serve() {
    int fd = accept(m_listener, nullptr, nullptr);
    std::string received;
    bool ponged = false, answered = false;
    char buffer[4096];
    for (ssize_t count; (count = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
      received.append(buffer, count);
      // TCP may deliver the command in pieces, so the bytes are gathered until the end of PING is
      // there.
      if (!ponged && received.find("PING\r\n") != std::string::npos) {
        ponged = true;
        // Without this the old PING bytes would count as the next command, and the reply would go
        // out too early.
        received.clear();
        send(fd, "+PONG\r\n", 7, MSG_NOSIGNAL);
      } else if (ponged && !answered && !received.empty()) {
        answered = true;
        for (size_t sent = 0; sent < m_reply.size();) {
          // One send may take just a part of a large reply, so the loop goes on from where it
          // stopped. MSG_NOSIGNAL turns a vanished client into an error instead of a SIGPIPE.
          ssize_t n = send(fd, m_reply.data() + sent, m_reply.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
      }
    }
    close(fd);
  }

  std::string m_reply;
  int m_listener;
  std::string m_port;
  std::thread m_thread;
};

TEST(RedisReplySizeTest, AnArrayAnnouncingMoreThanTheLimitFailsAtOnce) {
  const Timeouts patient = PatientTimeouts();
  // One above the limit of 1048576, a huge count, and the largest 32-bit int.
  for (const char* count : {"1048577", "999999999", "2147483647"}) {
    // Just the array's header is sent and no element follows, so the refusal must rest on the
    // announced count.
    ScriptedServer server(std::string("*") + count + "\r\n");
    auto pool = Pool::Create("127.0.0.1", server.Port(), "", patient);
    auto c = pool->GetConnection();
    Texts members{"x"};
    c->SortedSetRangeByRank("k", 0, -1, members);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c->ExecuteBatch()) << count;
    // Without the limit the reader waits for the announced elements until the time-out.
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), 15000) << count;
    // The failed batch must leave the preset value alone.
    EXPECT_EQ(members, Texts{"x"}) << count;
  }
  // An array at the limit still reads.
  std::string reply = "*" + std::to_string(kMaxReplyElements) + "\r\n";
  // Each element is an empty text of 6 bytes, about 6 MiB in all. The limit refuses counts above
  // kMaxReplyElements, so exactly that many must pass.
  for (int i = 0; i < kMaxReplyElements; ++i) reply += "$0\r\n\r\n";
  ScriptedServer server(reply);
  auto pool = Pool::Create("127.0.0.1", server.Port(), "", patient);
  auto c = pool->GetConnection();
  Texts members;
  c->SortedSetRangeByRank("k", 0, -1, members);
  ASSERT_TRUE(c->ExecuteBatch());
  EXPECT_EQ(members.size(), static_cast<size_t>(kMaxReplyElements));
}

}  // namespace
