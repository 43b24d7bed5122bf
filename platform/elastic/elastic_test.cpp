/*
 * Drives Query and Connection against HTTP servers on loopback ports, so both the request as it
 * arrived and the result of a search can be checked. A Peer records each POST and answers with the
 * behaviour the test has set; its Server() gives the entry that Connection::Create and SetServers
 * take. A typical test sets an answer, searches with the query from OldestQueued, then compares
 * the hits or the exception and reads Requests(). Handlers run on the server's threads, so the
 * recorded requests and the behaviour are shared under one mutex.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "CppElastic.h"

using namespace CppElastic;

namespace {

// Copies of the request's texts, because httplib's request object is gone once the handler has
// returned.
struct Recorded {
  std::string method;
  std::string target;  // the path as it arrived, before any decoding
  std::string body;
  std::string authorization;
  std::string contentType;
};

// An Elasticsearch stand-in on a loopback port: records every request and
// answers with what the test sets.
class Peer {
public:
  typedef std::function<void(const httplib::Request&, httplib::Response&)> Behaviour;

  // Returns only once the server is running, so a test can search at once.
  Peer() {
    // The pattern takes every path, so a wrongly built one is recorded and fails a comparison
    // instead of ending as a 404.
    m_server.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
      Behaviour behaviour;
      {
        // The lock covers the recording and the copy of the behaviour, not the answer itself. A
        // behaviour that blocks would otherwise also block Answer, Requests and every other
        // request.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_recorded.push_back({request.method, request.target, request.body,
                              request.get_header_value("Authorization"),
                              request.get_header_value("Content-Type")});
        behaviour = m_behaviour;
      }
      behaviour(request, response);
    });
    // Binding comes before the thread starts, so m_port holds the port the system chose before a
    // test can ask for Server().
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // Without this wait a short test could reach the destructor's stop() before the listen loop
    // had begun.
    while (!m_server.is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // stop() ends the listen loop, which lets join() return; destroying a std::thread that is still
  // joinable would terminate the program.
  ~Peer() {
    m_server.stop();
    m_thread.join();
  }

  // Holds for requests that arrive later; a handler that has already copied the old behaviour
  // finishes with it.
  void Answer(Behaviour behaviour) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_behaviour = std::move(behaviour);
  }
  void AnswerWith(int status, const std::string& body) {
    Answer([status, body](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_content(body, "application/json");
    });
  }
  std::vector<Recorded> Requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_recorded;
  }
  // The port goes in as a number, since a text port is refused. The default user and password are
  // the ones the Authorization check expects.
  JSONObject Server(const std::string& user = "elastic", const std::string& password = "s3cret") {
    JSONObject server = JSONObject::MakeObject();
    server["host"] = "127.0.0.1";
    server["port"] = m_port;
    server["userId"] = user;
    server["userPwd"] = password;
    return server;
  }

private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
  std::mutex m_mutex;
  std::vector<Recorded> m_recorded;
  // A valid reply with no hits, so tests that look only at the request need not set an answer. It
  // is in place before the constructor body starts the server.
  Behaviour m_behaviour = [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"hits": {"hits": []}})", "application/json");
  };
};

// "i2" stands before "i1", so a result reordered by id would show. "_index", "_id" and "sort" lie
// outside "_source", which tells whole hits from bare sources.
const char* kHits = R"({"took": 1, "timed_out": false, "hits": {"total": {"value": 2}, "hits": [
  {"_index": "interactions-north", "_id": "i2", "sort": [100],
   "_source": {"id": "i2", "state_timestamp": "2024-01-02 10:00:00.5"}},
  {"_index": "interactions-north", "_id": "i1", "sort": [200],
   "_source": {"id": "i1", "state_timestamp": "2024-01-02 11:00:00"}}]}})";

// The store's prepared query: the oldest interaction of a campaign in a state.
Query OldestQueued(const std::string& campaign) {
  // With false the conditions go under "must"; with true they go under "filter".
  auto conditions = MustCondition::Create({}, false);
  // The campaign is set after creation, so the tests also cover changing the value of an existing
  // term.
  auto campaignTerm = TermCondition::Create("campaign", "");
  campaignTerm->SetValue(campaign);
  conditions->AddCondition(campaignTerm);
  conditions->AddCondition(TermsCondition::Create("state", {"TRANSFER QUEUED", "QUEUED"}));
  // Page 0 with size 1, sorted by ascending time below, asks for the oldest match alone. A Peer
  // ignores the size, which is why searches here can still give two hits.
  Query query(conditions, {}, 0, 1, JSONObject(), JSONObject(), JSONObject());
  query.SetSortTerms({SortTerm::Create("state_timestamp", true)});
  return query;
}

// For the test whose server hangs on purpose: each limit is one second, so the wait stays short.
Timeouts Quick() {
  Timeouts timeouts;
  timeouts.connectSeconds = 1;
  timeouts.requestSeconds = 1;
  return timeouts;
}

// For servers that answer: only a hang should end a search, however loaded
// the machine.
Timeouts Patient() {
  Timeouts timeouts;
  timeouts.connectSeconds = 60;
  timeouts.requestSeconds = 60;
  return timeouts;
}

// The first body has null extras and must carry none of "_source", "aggs" and "search_after"; the
// second sets all three.
TEST(ElasticQueryTest, BodyCarriesConditionsPageSortAndExtras) {
  JSONObject expected = JSONObject::StaticParse(R"({
    "query": {"bool": {"must": [{"term": {"campaign": "sales@north"}},
                                {"terms": {"state": ["TRANSFER QUEUED", "QUEUED"]}}]}},
    "from": 0, "size": 1, "sort": [{"state_timestamp": {"order": "asc"}}]})");
  EXPECT_EQ(OldestQueued("sales@north").ToJson(), expected);

  // The store edits one query in place between searches.
  auto must = MustCondition::Create({TermCondition::Create("state", "OPEN")}, true);
  // The query holds the same condition object as `must`, so clearing `must` below changes what the
  // next ToJson() gives.
  Query query(must, {SortTerm::Create("start_timestamp", false)}, 5, 10,
              JSONObject::StaticParse(R"(["id"])"), JSONObject::StaticParse(R"({"n": 1})"),
              JSONObject::StaticParse("[7]"));
  EXPECT_EQ(query.ToJson(), JSONObject::StaticParse(R"({
    "query": {"bool": {"filter": [{"term": {"state": "OPEN"}}]}}, "from": 5, "size": 10,
    "sort": [{"start_timestamp": {"order": "desc"}}],
    "_source": ["id"], "aggs": {"n": 1}, "search_after": [7]})"));
  must->ClearConditions();
  query.SetSortTerms({});
  // An emptied condition keeps its "bool" with an empty list, whereas an emptied sort list drops
  // "sort" from the body.
  EXPECT_EQ(query.ToJson()["query"], JSONObject::StaticParse(R"({"bool": {"filter": []}})"));
  EXPECT_FALSE(query.ToJson().Exists("sort"));

  // Bad arguments are refused when they are handed over, not when the body is built.
  EXPECT_THROW(must->AddCondition(nullptr), std::invalid_argument);
  EXPECT_THROW(Query(must, {}, -1, 1, JSONObject(), JSONObject(), JSONObject()),
               std::invalid_argument);
}

TEST(ElasticConnectionTest, PostsTheQueryWithAuthenticationAndGivesHitsInOrder) {
  Peer peer;
  peer.AnswerWith(200, kHits);
  auto connection = Connection::Create({peer.Server()}, Patient());

  // With true the result holds just the "_source" objects; with false, below, it holds the whole
  // hits. "North" is lowercased for the index, while the campaign in the body keeps its case.
  JSONObject::JSONArray sources = connection->SearchInteractions("North", OldestQueued("s@North"), true);
  // ASSERT rather than EXPECT: a wrong size ends the test before the elements are indexed.
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0]["id"].toString(), "i2");
  EXPECT_EQ(sources[1]["id"].toString(), "i1");
  EXPECT_EQ(sources[0]["state_timestamp"].toString(), "2024-01-02 10:00:00.5");

  JSONObject::JSONArray hits = connection->SearchInteractions("North", OldestQueued("s@North"), false);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0]["_id"].toString(), "i2");

  auto recorded = peer.Requests();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].method, "POST");
  EXPECT_EQ(recorded[0].target, "/interactions-north/_search");
  EXPECT_EQ(JSONObject::StaticParse(recorded[0].body), OldestQueued("s@North").ToJson());
  // Basic authentication is the base64 form of user, colon and password.
  EXPECT_EQ(recorded[0].authorization, "Basic " + JSONObject::toBase64("elastic:s3cret"));
  EXPECT_EQ(recorded[0].contentType, "application/json");

  // Without a user no authorization is sent.
  connection->SetServers({peer.Server("", "")});
  connection->SearchInteractions("North", OldestQueued("s@North"), true);
  // httplib gives an empty string for a header that did not arrive.
  EXPECT_EQ(peer.Requests().back().authorization, "");
}

// Whatever the VCC holds, it stays inside the one index segment of the path.
TEST(ElasticConnectionTest, VccTextCannotChangeThePath) {
  Peer peer;
  auto connection = Connection::Create({peer.Server()}, Patient());
  // Each VCC with the path it must give. ASCII letters are lowercased and other bytes
  // percent-encoded, dots and slashes included: "a/B" becomes "a%2Fb". A percent sign is encoded
  // too, so "%20" arrives as "%2520" and decodes to the original text. The two UTF-8 bytes C3 9C
  // are not lowercased.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"North", "/interactions-north/_search"},
      {"..", "/interactions-%2E%2E/_search"},
      {"../../_cluster/settings", "/interactions-%2E%2E%2F%2E%2E%2F_cluster%2Fsettings/_search"},
      {"a/B", "/interactions-a%2Fb/_search"},
      {"q?x=1#f", "/interactions-q%3Fx%3D1%23f/_search"},
      {"sp ace%20", "/interactions-sp%20ace%2520/_search"},
      {"\xC3\x9C" "ber", "/interactions-%C3%9Cber/_search"},
      {"", "/interactions-/_search"},
  };
  for (const auto& [vcc, target] : cases) {
    SCOPED_TRACE(vcc);
    // Nine characters go: the leading slash and the eight of "/_search". For "North" that leaves
    // "interactions-north".
    EXPECT_EQ(Connection::InteractionsIndex(vcc), target.substr(1, target.size() - 9));
    connection->SearchInteractions(vcc, OldestQueued("c@" + vcc), true);
    EXPECT_EQ(peer.Requests().back().target, target);
  }
}

// Each case is a status, a body and a part of the message expected. The reason comes from
// "error.reason", from "error" itself when that is a text, or from the raw body when it is not
// JSON. Status 200 is not enough: the body must parse and hold an array at "hits.hits".
TEST(ElasticConnectionTest, RefusalsAndUnreadableRepliesThrow) {
  Peer peer;
  auto connection = Connection::Create({peer.Server()}, Patient());
  const std::vector<std::tuple<int, std::string, std::string>> cases = {
      {400, R"({"error": {"type": "parsing_exception", "reason": "unknown query [x]"}})",
       "answered 400: unknown query [x]"},
      {401, R"({"error": "missing authentication"})", "answered 401: missing authentication"},
      {404, "not json at all", "answered 404: not json at all"},
      {200, R"({"hits": {"hits": [)", "malformed reply"},
      {200, R"({"took": 3})", "without hits"},
      {200, R"({"hits": {"hits": {}}})", "without hits"},
  };
  for (const auto& [status, body, message] : cases) {
    SCOPED_TRACE(body);
    peer.AnswerWith(status, body);
    // A try block instead of EXPECT_THROW, because the message is checked as well as the type.
    try {
      connection->SearchInteractions("north", OldestQueued("c@north"), true);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  }
  // An empty list is accepted here; it is the search that throws.
  connection->SetServers({});
  EXPECT_THROW(connection->SearchInteractions("north", OldestQueued("c"), true),
               std::runtime_error);
}

TEST(ElasticConnectionTest, FailsOverToTheNextServerAndKeepsTheOneThatAnswered) {
  Peer failing, good;
  failing.AnswerWith(503, R"({"error": "unavailable"})");
  good.AnswerWith(200, kHits);
  // Only gives the variable a value; the block below replaces it.
  JSONObject dead = good.Server();
  {
    // Created while `failing` and `good` hold their ports, so it gets a different one. Its
    // destructor closes that port at the end of the block, and the copied entry then points at
    // nothing.
    Peer gone;  // a port on which nothing listens any more
    dead = gone.Server();
  }
  auto connection = Connection::Create({dead, failing.Server(), good.Server()}, Patient());
  // The first search passes over the refused connection and the 503 before `good` answers.
  EXPECT_EQ(connection->SearchInteractions("north", OldestQueued("c@north"), true).size(), 2u);
  EXPECT_EQ(connection->SearchInteractions("north", OldestQueued("c@north"), true).size(), 2u);
  EXPECT_EQ(failing.Requests().size(), 1u);  // the second search went straight to `good`
  EXPECT_EQ(good.Requests().size(), 2u);

  // With no good server left, the exception must say that none answered and still carry the 503.
  connection->SetServers({dead, failing.Server()});
  try {
    connection->SearchInteractions("north", OldestQueued("c@north"), true);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    std::string message = error.what();
    EXPECT_NE(message.find("no Elasticsearch server answered"), std::string::npos) << message;
    EXPECT_NE(message.find("HTTP status 503"), std::string::npos) << message;
  }
}

TEST(ElasticConnectionTest, SlowServerTimesOutAndTheNextOneAnswers) {
  Peer slow, good;
  // `slow` answers only once the test is over, so every answer comes from `good`.
  std::promise<void> over;
  // A shared_future can be copied, which the lambda needs: std::function takes only copyable
  // targets, and the Peer copies the behaviour for each request.
  std::shared_future<void> overSeen = over.get_future().share();
  slow.Answer([overSeen](const httplib::Request&, httplib::Response& response) {
    overSeen.wait();
    response.set_content(kHits, "application/json");
  });
  good.AnswerWith(200, kHits);
  auto connection = Connection::Create({slow.Server(), good.Server()}, Quick());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(connection->SearchInteractions("north", OldestQueued("c@north"), true).size(), 2u);
  // The elapsed time shows that `slow` was tried first and ran into its one second limit; 900
  // milliseconds leaves some room for timer differences.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));

  // With no other server to turn to, the timeout reaches the caller as an exception.
  connection->SetServers({slow.Server()});
  EXPECT_THROW(connection->SearchInteractions("north", OldestQueued("c@north"), true),
               std::runtime_error);
  // Releases the handlers still waiting in `slow`, so that its destructor can stop the server and
  // join the thread.
  over.set_value();
}

TEST(ElasticConnectionTest, BadServerListsAreRefusedWhole) {
  Peer peer;
  auto connection = Connection::Create({peer.Server()}, Patient());
  JSONObject noPort = peer.Server();
  noPort.Remove("port");
  JSONObject textPort = peer.Server();
  // Digits in a text are still not a number, so this is refused like a missing port.
  textPort["port"] = "9200";
  JSONObject badHost = peer.Server();
  // A slash, a question mark or, below, an at sign would give the host a second meaning inside a
  // URL.
  badHost["host"] = "evil.example/x?";
  JSONObject userHost = peer.Server();
  userHost["host"] = "user@127.0.0.1";
  JSONObject numericUser = peer.Server();
  numericUser["userId"] = 5;
  for (const JSONObject& bad : {noPort, textPort, badHost, userHost, numericUser, JSONObject(3)}) {
    SCOPED_TRACE(bad.Stringify());
    // The bad entry follows a good one, so checking only the first entry would not pass.
    EXPECT_THROW(connection->SetServers({peer.Server(), bad}), std::invalid_argument);
    EXPECT_THROW(Connection::Create({bad}), std::invalid_argument);
  }
  // The list given to Create is still in use after all the refusals.
  EXPECT_NO_THROW(connection->SearchInteractions("north", OldestQueued("c@north"), true));
}

// The store replaces the list from Lua threads while lookups search.
TEST(ElasticConnectionTest, ServersCanBeReplacedWhileSearchesRun) {
  Peer first, second;
  first.AnswerWith(200, kHits);
  second.AnswerWith(200, kHits);
  auto connection = Connection::Create({first.Server()}, Patient());
  std::atomic<int> failures{0};
  std::vector<std::thread> searchers;
  for (int i = 0; i < 3; ++i) {
    searchers.emplace_back([&] {
      // Each thread builds its own Query, so the connection is the only object under test that
      // they share.
      Query query = OldestQueued("c@north");
      for (int n = 0; n < 20; ++n) {
        try {
          if (connection->SearchInteractions("north", query, true).size() != 2) {
            ++failures;
          }
        } catch (const std::exception&) {
          // Counted instead of rethrown: an exception leaving a thread's function would terminate
          // the program.
          ++failures;
        }
      }
    });
  }
  for (int n = 0; n < 40; ++n) {
    // Swaps the list while searches are under way; even n selects `second`, odd n selects `first`.
    connection->SetServers({n % 2 ? first.Server() : second.Server()});
  }
  for (auto& searcher : searchers) {
    searcher.join();
  }
  EXPECT_EQ(failures, 0);
  // Three threads with 20 searches each make 60 requests, so no search was lost or sent twice,
  // whichever peer took it.
  EXPECT_EQ(first.Requests().size() + second.Requests().size(), 60u);
}

}  // namespace
