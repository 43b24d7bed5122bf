// The module in process against a recording HTTP peer: the task table's
// checks and their order, timing and repetition, ids and queues, what the
// request carries, cancellation (also during a stalled transfer) and unload.
#include "HttpPeer.h"
#include "QuilletCaptureTest.h"
#include "TarvoTestState.h"
#include "UrlTask.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono;
using TarvoTest::CHttpPeer;

namespace {

// A listening socket that nobody serves: the kernel completes each
// connection and takes the request, and no answer ever comes.
class CSilentListener {
public:
  CSilentListener() : m_socket(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bound = bind(m_socket, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(m_socket, 8) == 0 &&
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    m_port = ntohs(address.sin_port);
  }
  ~CSilentListener() { close(m_socket); }
  CSilentListener(const CSilentListener&) = delete;
  CSilentListener& operator=(const CSilentListener&) = delete;
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

  bool bound = false;

private:
  int m_socket;
  uint16_t m_port = 0;
};

class TarvoTest : public QuilletCaptureTest {
protected:
  void SetUp() override {
    QuilletCaptureTest::SetUp();
    ASSERT_TRUE(m_state.loaded);
  }
  void TearDown() override {
    m_state.Close();
    QuilletCaptureTest::TearDown();
  }

  // AddTask with the fields given as Lua table fields, on the peer's URL.
  std::string Add(const std::string& fields, const std::string& queue = "nil") {
    return m_state.Eval("tarvo.AddTask({url = '" + m_peer.Url("/t") + "', method = 'GET', " +
                        fields + "}, " + queue + ")");
  }
  // Runs a one-off task on the default queue and waits for its end: each run
  // due before it on that queue has ended too.
  void PassQueue() {
    const std::string id = "pass" + std::to_string(++m_passes);
    ASSERT_EQ("", m_state.Eval("tarvo.AddTask({url = '" + m_peer.Url("/pass") + "', method = 'GET', id = '" +
                               id + "', due_in = 0, times = 1})"));
    ASSERT_TRUE(WaitForLogged("Done executing task Id: '" + id + "'", 1));
  }
  size_t RequestsTo(const std::string& path) {
    size_t count = 0;
    for (const auto& request : m_peer.Requests()) count += request.path == path;
    return count;
  }

  CHttpPeer m_peer;
  CTarvoState m_state;
  int m_passes = 0;
};

TEST_F(TarvoTest, FaultyTablesAreRefusedInFieldOrderAndCreateNothing) {
  struct Case {
    std::string call;
    std::string error;
  } cases[] = {
      {"tarvo.AddTask('x')", "chunk:1: bad argument #1 to 'AddTask' (table expected, got string)"},
      {"tarvo.AddTask({}, {})", "chunk:1: bad argument #2 to 'AddTask' (string expected, got table)"},
      {"tarvo.AddTask({data = 1})", "chunk:1: bad argument #-1 to 'AddTask' (string expected, got nil)"},
      {"tarvo.AddTask({url = 'u', method = {}})",
       "chunk:1: bad argument #-1 to 'AddTask' (string expected, got table)"},
      {"tarvo.AddTask({url = 'u', method = 'GET', id = 'a', due_in = 'soon'})",
       "chunk:1: bad argument #-1 to 'AddTask' (number expected, got string)"},
      {"tarvo.AddTask({url = 'u', method = 'GET', id = 'a', due_in = 1})",
       "chunk:1: bad argument #-1 to 'AddTask' (number expected, got nil)"},
      {"tarvo.AddTask({url = 'u', method = 'GET', id = 'a', due_in = -1, times = 1})",
       "chunk:1: 'due_in' must be from 0 to 4294967295"},
      {"tarvo.AddTask({url = 'u', method = 'GET', id = 'a', due_in = 0/0, times = 1})",
       "chunk:1: 'due_in' must be from 0 to 4294967295"},
      {"tarvo.AddTask({url = 'u', method = 'GET', id = 'a', due_in = 2^40, times = 1})",
       "chunk:1: 'due_in' must be from 0 to 4294967295"},
      {"tarvo.AddTask({url = 'u', method = 'GET', id = 'a', due_in = 1, times = 0})",
       "chunk:1: 'times' must be from 1 to 9007199254740992"},
      {"tarvo.AddTask({url = 'u', method = 'GET', id = 'a', due_in = 1, times = 0.5})",
       "chunk:1: 'times' must be from 1 to 9007199254740992"},
      {"tarvo.AddTask({url = 'u', method = 'GET', id = 'a', due_in = 1, times = 1, headers = 3})",
       "chunk:1: 'headers' must be a 'table' and not a 'number'"},
      {"tarvo.AddTask({url = 'u', method = 'GET', id = 'a', due_in = 1, times = 1,"
       " headers = {X = 'a\\r\\nEvil: 1'}})",
       "chunk:1: 'headers' entry 'X' holds a CR, LF or NUL character"},
      {"tarvo.AddTask({url = 'u', method = 'GET', id = 'a', due_in = 1, times = 1,"
       " cookies = {['a\\0b'] = '1'}})",
       "chunk:1: 'cookies' entry 'a' holds a CR, LF or NUL character"},
      {"tarvo.AddTask({url = 'u', method = 'GET', id = 'a', due_in = 1, times = 1,"
       " cookies = {a = true}})",
       "chunk:1: 'cookies' entry 'a' must be a 'string' and not a 'boolean'"},
      {"tarvo.AddTask({url = 'u', method = 'GET', id = 'a', due_in = 1, times = 1,"
       " credentials = {username = 'u', vcc = 2}})",
       "chunk:1: 'vcc' must be a 'string' and not a 'number'"},
      {"tarvo.AddTask({url = 'u', method = 'GET', id = 'a', due_in = 1, times = 1,"
       " credentials = {username = 'ann\\0x', vcc = 'sales', password = 'pw'}})",
       "chunk:1: 'username' holds a NUL character"},
      {"tarvo.AddTask({url = 'u', method = 'GET', id = 'a', due_in = 1, times = 1,"
       " credentials = {username = 'ann', vcc = 'sales\\0', password = 'pw'}})",
       "chunk:1: 'vcc' holds a NUL character"},
      {"tarvo.AddTask({url = 'u', method = 'GET', id = 'a', due_in = 1, times = 1,"
       " redis_data = 'x'})",
       "chunk:1: 'redis_data' must be a 'table' and not a 'string'"},
      {"tarvo.AddTask({url = 'u', method = 'GET', id = 'a', due_in = 1, times = 1,"
       " redis_data = {host = 'h', port = '1'}})",
       "chunk:1: 'port' must be a 'number' and not a 'string'"},
      {"tarvo.AddTask({url = 'u', method = 'GET', id = 'a', due_in = 1, times = 1,"
       " redis_data = {host = 'h', port = 1, lock_name = 'l', lock_timeout = 0}})",
       "chunk:1: 'lock_timeout' must be from 1 to 4294967295"},
      {"tarvo.AddTask({url = 'u', method = 'GET', id = 'a', due_in = 1, times = 1,"
       " redis_data = {host = 'h', port = 1, lock_name = 'l', lock_timeout = 2^32}})",
       "chunk:1: 'lock_timeout' must be from 1 to 4294967295"},
      {"tarvo.CancelTask()", "chunk:1: bad argument #1 to 'CancelTask' (string expected, got no value)"},
  };
  for (const auto& c : cases) EXPECT_EQ("error: " + c.error, m_state.Eval(c.call)) << c.call;
  // None of them left the id taken.
  EXPECT_EQ("", Add("id = 'a', due_in = 0, times = 1"));
  EXPECT_TRUE(m_peer.WaitForRequests(1, seconds(30)));
}

TEST_F(TarvoTest, TimesCountsRunsAndTheTaskThenLeaves) {
  ASSERT_EQ("", Add("id = 'once', due_in = 0, times = 1"));
  ASSERT_EQ("", Add("id = 'thrice', due_in = 0, times = 3.7"));
  // A task leaves before its last run is logged as done.
  ASSERT_TRUE(WaitForLogged("Done executing task Id: 'once'", 1));
  ASSERT_TRUE(WaitForLogged("Done executing task Id: 'thrice'", 3));
  PassQueue();
  EXPECT_EQ(4u, RequestsTo("/t"));
  // Both ids are free again: cancelling finds nothing and re-adding is accepted.
  EXPECT_EQ("", m_state.Eval("tarvo.CancelTask('once')"));
  EXPECT_EQ(0u, CountLogged("Canceling task 'once'"));
  EXPECT_EQ("", Add("id = 'thrice', due_in = 0, times = 1"));
}

TEST_F(TarvoTest, ForeverFalseStillRepeatsUntilCancelled) {
  ASSERT_EQ("", Add("id = 'f', due_in = 0, forever = false"));
  ASSERT_TRUE(m_peer.WaitForRequests(3, seconds(30)));
  ASSERT_EQ("", m_state.Eval("tarvo.CancelTask('f')"));
  // A run under way may still end; after that none follows.
  PassQueue();
  const size_t count = RequestsTo("/t");
  PassQueue();
  EXPECT_EQ(count, RequestsTo("/t"));
}

TEST_F(TarvoTest, DueInCutsTheFractionAndCountsFromTheEndOfARun) {
  const auto added = steady_clock::now();
  ASSERT_EQ("", Add("id = 'slow', due_in = 1.9, times = 2"));
  // Added after it on the same queue, whose timers fire in the order they are
  // due however late: 'slow' runs first only when its 0.9 s were cut off.
  ASSERT_EQ("", m_state.Eval("tarvo.AddTask({url = '" + m_peer.Url("/whole") +
                             "', method = 'GET', id = 'whole', due_in = 1, times = 1})"));
  ASSERT_TRUE(m_peer.WaitForRequests(3, seconds(30)));
  std::vector<steady_clock::time_point> slow;
  for (const auto& request : m_peer.Requests()) {
    if (request.path == "/whole") {
      EXPECT_FALSE(slow.empty()) << "'whole' ran before 'slow'";
    }
    if (request.path == "/t") slow.push_back(request.received);
  }
  ASSERT_EQ(2u, slow.size());
  EXPECT_GE(duration_cast<milliseconds>(slow[0] - added).count(), 1000);
  EXPECT_GE(duration_cast<milliseconds>(slow[1] - added).count(), 2000);
}

TEST_F(TarvoTest, IdsAreProcessWideAndCaseSensitiveQueueNamesToo) {
  ASSERT_EQ("", Add("id = 'T1', due_in = 60, times = 1", "'Main'"));
  EXPECT_EQ("", Add("id = 't1', due_in = 60, times = 1", "'main'"));
  EXPECT_EQ("error: Couldn't add task 'T1' for url '" + m_peer.Url("/t") + "'",
            Add("id = 'T1', due_in = 60, times = 1", "'other'"));
  EXPECT_EQ(1u, CountLogged("Task 'T1' has already been added"));
  EXPECT_EQ(1u, CountLogged("Constructed Queue - Main"));
  EXPECT_EQ(1u, CountLogged("Constructed Queue - main"));
  EXPECT_EQ(1u, CountLogged("Constructed Queue - other"));
}

// Ids and queue names are all their bytes: names that differ after a zero
// byte are other tasks and other queues (logged cut at the zero byte).
TEST_F(TarvoTest, NamesDifferingAfterAZeroByteAreOtherIdsAndQueues) {
  const char* const names[] = {"'nul'", "'nul\\0a'", "'nul\\0b'", "'nul\\0'"};
  for (const char* name : names)
    EXPECT_EQ("", Add(std::string("id = ") + name + ", due_in = 60, times = 1", name)) << name;
  EXPECT_EQ(0u, CountLogged("has already been added"));
  EXPECT_EQ(4u, CountLogged("Constructed Queue - nul"));
  ASSERT_EQ("", m_state.Eval("tarvo.CancelTask('nul\\0a')"));
  EXPECT_EQ("", Add("id = 'nul\\0a', due_in = 60, times = 1"));
  // The id is taken: the error's text ends at the id's zero byte.
  EXPECT_EQ("error: Couldn't add task 'nul", Add("id = 'nul\\0b', due_in = 60, times = 1"));
}

TEST_F(TarvoTest, CancelledTaskCanBeAddedAgainAndStaysCancellable) {
  ASSERT_EQ("", Add("id = 'c', due_in = 60, times = 1"));
  ASSERT_EQ("", m_state.Eval("tarvo.CancelTask('c')"));
  ASSERT_EQ("", Add("id = 'c', due_in = 0, forever = true"));
  ASSERT_TRUE(m_peer.WaitForRequests(2, seconds(30)));
  ASSERT_EQ("", m_state.Eval("tarvo.CancelTask('c')"));
  // A run under way may still end; after that none follows.
  PassQueue();
  const size_t count = RequestsTo("/t");
  PassQueue();
  EXPECT_EQ(count, RequestsTo("/t"));
}

TEST_F(TarvoTest, RequestCarriesMethodBodyHeadersCookiesAndCredentials) {
  ASSERT_EQ("", m_state.Eval("tarvo.AddTask({url = '" + m_peer.Url("/post") +
                             "', method = 'POST', id = 'p', due_in = 0, times = 1,"
                             " data = 'a\\0b', headers = {['X-Trace'] = 7, Accept = 'x',"
                             " accept = 'y', [1] = 'skipped'},"
                             " cookies = {a = 1, B = '2'},"
                             " credentials = {username = 'ann', vcc = 'sales', password = 'pw'}})"));
  ASSERT_EQ("", m_state.Eval("tarvo.AddTask({url = '" + m_peer.Url("/lower") +
                             "', method = 'post', id = 'g', due_in = 0, times = 1, data = 'x'})"));
  ASSERT_EQ("", m_state.Eval("tarvo.AddTask({url = '" + m_peer.Url("/number") +
                             "', method = 'POST', id = 'n', due_in = 0, times = 1, data = 5})"));
  ASSERT_TRUE(m_peer.WaitForRequests(3, seconds(30)));
  for (const auto& request : m_peer.Requests()) {
    if (request.path == "/post") {
      EXPECT_EQ("POST", request.method);
      EXPECT_EQ(std::string("a\0b", 3), request.body);
      EXPECT_EQ(1u, request.headers.count("X-Trace"));
      EXPECT_EQ("7", request.headers.find("X-Trace")->second);
      // Accept and accept are one header; which value won depends on table order.
      EXPECT_EQ(1u, request.headers.count("Accept") + request.headers.count("accept"));
      EXPECT_EQ("a=1; B=2", request.headers.find("Cookie")->second);
      // "ann@sales:pw" in Base64.
      EXPECT_EQ("Basic YW5uQHNhbGVzOnB3", request.headers.find("Authorization")->second);
    } else if (request.path == "/lower") {
      EXPECT_EQ("GET", request.method);
      EXPECT_EQ("", request.body);
    } else {
      EXPECT_EQ("/number", request.path);
      EXPECT_EQ("POST", request.method);
      EXPECT_EQ("", request.body);
    }
  }
  for (const auto& record : Records()) EXPECT_EQ(std::string::npos, record.message.find("pw"));
}

TEST_F(TarvoTest, OutcomesAreLoggedAndOnlyWebSchemesAreFetched) {
  ASSERT_EQ("", Add("id = 'ok', due_in = 0, times = 1"));
  ASSERT_EQ("", m_state.Eval("tarvo.AddTask({url = 'file:///etc/hostname', method = 'GET',"
                             " id = 'file', due_in = 0, times = 1})"));
  ASSERT_EQ("", m_state.Eval("tarvo.AddTask({url = 'http://bob:secret@127.0.0.1:1/x',"
                             " method = 'GET', id = 'down', due_in = 0, times = 1})"));
  ASSERT_TRUE(m_peer.WaitForRequests(1, seconds(30)));
  ASSERT_TRUE(WaitForLogged("Done executing task", 3));
  EXPECT_EQ(1u, CountLogged("url: 'file:///etc/hostname' failed: Unsupported protocol"));
  EXPECT_EQ(1u, CountLogged("url: 'http://bob:***@127.0.0.1:1/x' failed: Couldn't connect"));
  EXPECT_EQ(0u, CountLogged("secret"));
  EXPECT_EQ(0u, CountLogged("url: '" + m_peer.Url("/t") + "' failed"));
}

TEST_F(TarvoTest, UrlPasswordsAreMaskedForLogs) {
  struct Case {
    const char* url;
    const char* logged;
  } cases[] = {
      {"http://u:p@h/x", "http://u:***@h/x"},
      {"https://u@h/x", "https://u@h/x"},
      {"http://h/x?a=b:c@d", "http://h/x?a=b:c@d"},
      {"http://u:p:q@h:80", "http://u:***@h:80"},
      {"not a url", "not a url"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.logged, Tarvo::MaskUrlPassword(c.url)) << c.url;
}

TEST_F(TarvoTest, CancelDuringAStalledTransferEndsItSoon) {
  CHttpPeer stalled(seconds(30));
  ASSERT_EQ("", m_state.Eval("tarvo.AddTask({url = '" + stalled.Url() +
                             "', method = 'GET', id = 's', due_in = 0, forever = true})"));
  ASSERT_TRUE(stalled.WaitForRequests(1, seconds(30)));
  const auto cancelled = steady_clock::now();
  ASSERT_EQ("", m_state.Eval("tarvo.CancelTask('s')"));
  // Re-added while the cancelled run is still ending: that run must not drop it.
  ASSERT_EQ("", Add("id = 's', due_in = 60, times = 1"));
  ASSERT_TRUE(WaitForLogged("Done executing task Id: 's'", 1));
  // Well before the peer's 30-second hold ends.
  EXPECT_LT(steady_clock::now() - cancelled, seconds(15));
  EXPECT_EQ(1u, CountLogged("cancelled during the transfer"));
  EXPECT_EQ(1u, stalled.Requests().size());
  ASSERT_EQ("", m_state.Eval("tarvo.CancelTask('s')"));
  EXPECT_EQ(2u, CountLogged("Canceling task 's'"));
}

// A peer that takes the request and never answers ends the run at the stall
// limit, logged as a failed transfer, and the queue's next task runs.
TEST_F(TarvoTest, AStalledPeerFailsTheRunAndTheQueueGoesOn) {
  struct StallLimit {
    StallLimit() { Tarvo::Testing::SetStallLimit(1); }
    ~StallLimit() { Tarvo::Testing::SetStallLimit(0); }
  } limit;
  CSilentListener silent;
  ASSERT_TRUE(silent.bound);
  ASSERT_EQ("", m_state.Eval("tarvo.AddTask({url = '" + silent.Url() +
                             "', method = 'GET', id = 'stuck', due_in = 0, times = 1})"));
  ASSERT_EQ("", Add("id = 'next', due_in = 1, times = 1"));
  ASSERT_TRUE(m_peer.WaitForRequests(1, seconds(30)));
  EXPECT_EQ(1u, CountLogged("url: '" + silent.Url() + "' failed: Timeout was reached"));
  ASSERT_TRUE(WaitForLogged("Done executing task Id: 'next'", 1));
  EXPECT_EQ(1u, CountLogged("Done executing task Id: 'stuck'"));
  EXPECT_EQ(1u, CountLogged("Done executing task Id: 'next'"));
}

TEST_F(TarvoTest, UnloadStopsRunsInProgressAndFreesEverything) {
  CHttpPeer stalled(seconds(30));
  ASSERT_EQ("", m_state.Eval("tarvo.AddTask({url = '" + stalled.Url() +
                             "', method = 'GET', id = 'u', due_in = 0, forever = true})"));
  ASSERT_EQ("", Add("id = 'later', due_in = 60, times = 1", "'q2'"));
  ASSERT_TRUE(stalled.WaitForRequests(1, seconds(30)));
  const auto closed = steady_clock::now();
  m_state.Close();
  EXPECT_LT(steady_clock::now() - closed, seconds(15));  // not the 30-second hold
  EXPECT_EQ(1u, CountLogged("Destructed Queue - main"));
  EXPECT_EQ(1u, CountLogged("Destructed Queue - q2"));
  EXPECT_EQ(1u, CountLogged("Destructed Task - u"));
  EXPECT_EQ(1u, CountLogged("Destructed Task - later"));
  EXPECT_EQ(1u, CountLogged("CSingleshotManager::~CSingleshotManager (done)"));
}

TEST(TarvoLoadTest, LoadsAreCountedAcrossStates) {
  CTarvoState first;
  CTarvoState second;
  ASSERT_TRUE(first.loaded && second.loaded);
  CHttpPeer peer;
  first.Close();
  // The second state still has the manager.
  EXPECT_EQ("", second.Eval("tarvo.AddTask({url = '" + peer.Url() +
                            "', method = 'GET', id = 'x', due_in = 0, times = 1})"));
  EXPECT_TRUE(peer.WaitForRequests(1, seconds(30)));
}

}  // namespace
