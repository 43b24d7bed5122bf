// The oldest-interaction lookup against an Elasticsearch stand-in that
// records every request, and the agent-state lookup against the in-memory
// Cassandra server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "Fixture.h"
#include "Server.h"
#include "TimeTexts.h"
#include "log_capture.h"
#include "lookups.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

// One search as the server received it: the request path and the parsed query.
struct Recorded {
  std::string target;
  JSONObject body;
};

// Answers each search with one document per state, chosen from the state
// condition of the query (the last condition of its "must" list).
class ElasticPeer {
public:
  ElasticPeer() {
    m_server.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
      // Handlers run on the server's threads while the test changes or reads the same members,
      // hence the lock.
      std::lock_guard<std::mutex> lock(m_mutex);
      const JSONObject body = JSONObject::StaticParse(request.body);
      // Recorded before the failure check, so that searches answered with a 500 are counted too.
      m_recorded.push_back({request.target, body});
      if (m_failing) {
        response.status = 500;
        return;
      }
      const JSONObject& must = body["query"]["bool"]["must"];
      // Relies on the lookup adding the state condition after the optional campaign, account and
      // level; with all three present it is at index 3, with none at index 0.
      const JSONObject& state = must[static_cast<int>(must.Size()) - 1];
      // QUEUED is the one state searched by a list of terms, so the kind of condition identifies
      // it; otherwise the term's value is the name.
      const std::string name =
          state.Exists("terms") ? "QUEUED" : state["term"]["state"].toString();
      JSONObject reply = JSONObject::MakeObject();
      reply["hits"]["hits"] = JSONObject::MakeArray();
      // A state without a document gets an empty hit list, which the lookup reads as time 0.
      if (m_documents.Exists(name)) {
        JSONObject hit = JSONObject::MakeObject();
        hit["_source"] = m_documents[name];
        reply["hits"]["hits"].Append(hit);
      }
      response.set_content(reply.Stringify(), "application/json");
    });
    // Binding first makes the port known before the thread starts. The constructor then waits
    // until the server runs, so a test can't connect too early.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ElasticPeer() {
    // Stopping makes the listening call return; without that the join would wait forever, and a
    // thread destroyed unjoined would end the program.
    m_server.stop();
    m_thread.join();
  }

  CppElastic::Connection::Ptr Connect() {
    JSONObject server = JSONObject::MakeObject();
    server["host"] = "127.0.0.1";
    server["port"] = m_port;
    return CppElastic::Connection::Create({server});
  }
  void Documents(const std::string& json) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_documents = JSONObject::StaticParse(json);
  }
  void Fail(bool failing) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failing = failing;
  }
  // Returns a copy made under the lock, which the caller can inspect while the server goes on
  // recording.
  std::vector<Recorded> Requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_recorded;
  }

private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
  // Guards the recorded requests, the documents and the failure switch.
  std::mutex m_mutex;
  std::vector<Recorded> m_recorded;
  JSONObject m_documents;
  bool m_failing = false;
};

// Each entry sets up one case: a fraction of a second, a number instead of text, a document
// without the sort field, and no document at all for TAKEN. OPEN holds two different times, so
// sorting or reading by the wrong field shows up in the result.
const char* kDocuments = R"({
  "WAITING": {"state_timestamp": "2026-03-05 13:00:00.5", "customer": "Jane Roe"},
  "QUEUED": {"state_timestamp": 1772715600},
  "OPEN": {"start_timestamp": "2026-03-05 12:00:00", "state_timestamp": "2026-03-05 12:30:00"},
  "ABANDONED": {"state_timestamp": "2026-03-05 11:00:00"},
  "WRAPUP": {"other": "2026-03-05 10:00:00"}})";

// Runs the lookup on a hand-moved clock, so cache ages are tested without sleeping. The member
// order matters: the peer must be listening before the connection asks for its port, and the
// lookup comes last because its callbacks read the members above it.
class InteractionTimesTest : public ::testing::Test {
protected:
  InteractionTimesTest()
      : m_connection(m_peer.Connect()),
        m_lookup([this] { return m_connection; },
                 // The published spelling of the VCC, as the store knows it.
                 [](const std::string& vcc) { return strcasecmp(vcc.c_str(), "north") ? vcc : "north"; },
                 [this] { return m_now; }) {
    m_peer.Documents(kDocuments);
  }

  ElasticPeer m_peer;
  CppElastic::Connection::Ptr m_connection;
  CacheTime m_now = std::chrono::system_clock::now();
  CInteractionTimesLookup m_lookup;
};

TEST_F(InteractionTimesTest, SixSearchesOneForEachState) {
  LogCapture log;
  std::shared_ptr<JSONObject> times = m_lookup.GetMaxInteractionTimes("North", "sales", "phone", "vip");
  ASSERT_TRUE(times);
  EXPECT_EQ(GlobalTime::TimeDoubleFromString("2026-03-05 13:00:00.5"), (*times)["WAITING"].toDouble());
  EXPECT_EQ(GlobalTime::TimeDoubleFromString("2026-03-05 12:00:00"), (*times)["OPEN"].toDouble());
  EXPECT_EQ(GlobalTime::TimeDoubleFromString("2026-03-05 11:00:00"), (*times)["ABANDONED"].toDouble());
  EXPECT_EQ(0, (*times)["QUEUED"].toDouble());  // a number, not a time text
  EXPECT_EQ(0, (*times)["TAKEN"].toDouble());   // no hit
  EXPECT_EQ(0, (*times)["WRAPUP"].toDouble());  // no sort field
  EXPECT_EQ(6u, times->Size());

  const std::vector<Recorded> requests = m_peer.Requests();
  ASSERT_EQ(6u, requests.size());
  // Listed in the alphabetical order in which the lookup walks its states, so index i matches
  // request i.
  const char* states[] = {
      R"({"term": {"state": "ABANDONED"}})", R"({"term": {"state": "OPEN"}})",
      R"({"terms": {"state": ["TRANSFER QUEUED", "QUEUED"]}})", R"({"term": {"state": "TAKEN"}})",
      R"({"term": {"state": "WAITING"}})", R"({"term": {"state": "WRAPUP"}})"};
  for (size_t i = 0; i < 6; ++i) {
    // Index 1 is OPEN, the one state sorted by its start time.
    const std::string sortField = i == 1 ? "start_timestamp" : "state_timestamp";
    const JSONObject expected = JSONObject::StaticParse(
        R"({"query": {"bool": {"must": [{"term": {"campaign": "sales@north"}},
            {"term": {"account": "phone"}}, {"term": {"attention_level": "vip"}}, )" +
        std::string(states[i]) + R"(]}}, "from": 0, "size": 1, "sort": [{")" + sortField +
        R"(": {"order": "asc"}}]})");
    EXPECT_EQ(expected, requests[i].body) << requests[i].body.Stringify();
    // The lookup was asked for "North", so the lower-case path shows that the resolved spelling
    // reached the search.
    EXPECT_EQ("/interactions-north/_search", requests[i].target);
  }
  // The sort value is logged; the customer's document is not.
  for (int level : {Quillet::LEVEL_PROFILE, Quillet::LEVEL_DEBUG, Quillet::LEVEL_INFO})
    for (const std::string& line : log.Lines(level))
      EXPECT_EQ(std::string::npos, line.find("Jane Roe")) << line;

  // Without campaign, account or level the state condition stands alone.
  m_lookup.GetMaxInteractionTimes("north", "", "", "");
  // Requests 0 to 5 belong to the first lookup. The empty filters form a new cache key, so request
  // 6 is the first search of the second lookup.
  EXPECT_EQ(JSONObject::StaticParse(R"([{"term": {"state": "ABANDONED"}}])"),
            m_peer.Requests()[6].body["query"]["bool"]["must"]);
}

TEST_F(InteractionTimesTest, CachedForFiveSecondsWhateverTheVccCase) {
  ASSERT_TRUE(m_lookup.GetMaxInteractionTimes("north", "sales", "", ""));
  ASSERT_TRUE(m_lookup.GetMaxInteractionTimes("NORTH", "sales", "", ""));
  // At exactly 5 seconds the entry still counts as fresh, so the count stays at 6; the extra
  // millisecond below expires it and brings six more searches.
  m_now += std::chrono::seconds(5);
  ASSERT_TRUE(m_lookup.GetMaxInteractionTimes("North", "sales", "", ""));
  EXPECT_EQ(6u, m_peer.Requests().size());
  m_now += std::chrono::milliseconds(1);
  ASSERT_TRUE(m_lookup.GetMaxInteractionTimes("north", "sales", "", ""));
  EXPECT_EQ(12u, m_peer.Requests().size());
  // Another campaign is another entry.
  ASSERT_TRUE(m_lookup.GetMaxInteractionTimes("north", "support", "", ""));
  EXPECT_EQ(18u, m_peer.Requests().size());
}

TEST_F(InteractionTimesTest, StaleValueKeptAfterAFailedSearch) {
  std::shared_ptr<JSONObject> first = m_lookup.GetMaxInteractionTimes("north", "sales", "", "");
  ASSERT_TRUE(first);
  m_peer.Fail(true);
  // One second past the cache time, so the next call has to search and meets the failure.
  m_now += std::chrono::seconds(6);
  LogCapture log;
  // The call that meets the failure gets an empty pointer, although the old value is still held.
  EXPECT_FALSE(m_lookup.GetMaxInteractionTimes("north", "sales", "", ""));
  const std::vector<std::string> errors = log.Lines(Quillet::LEVEL_ERROR);
  ASSERT_EQ(1u, errors.size());
  // Position 0 means the line starts with this text; the reason after the dash is left open.
  EXPECT_EQ(0u, errors[0].find("CSharedData::GetMaxInteractionTimes vcc 'north' campaign 'sales' "
                               "account '' al '' - "))
      << errors[0];
  // The old value serves for four times the cache time, then it is asked again.
  const size_t asked = m_peer.Requests().size();
  // Now 25 seconds after the first fetch and 19 after the failure, within the 20 seconds of four
  // cache times. The same object comes back without a new request.
  m_now += std::chrono::seconds(19);
  EXPECT_EQ(first, m_lookup.GetMaxInteractionTimes("north", "sales", "", ""));
  EXPECT_EQ(asked, m_peer.Requests().size());
  // 21 seconds after the failure the lookup searches again and fails again. The check below asks
  // just for growth, not for a fixed number of requests.
  m_now += std::chrono::seconds(2);
  EXPECT_FALSE(m_lookup.GetMaxInteractionTimes("north", "sales", "", ""));
  EXPECT_LT(asked, m_peer.Requests().size());
}

// The other five states have no documents and would give 0, yet one bad text in WAITING is enough
// to lose the whole result, with a single error logged.
TEST_F(InteractionTimesTest, UnparsableTimeFailsTheLookup) {
  m_peer.Documents(R"({"WAITING": {"state_timestamp": "yesterday at noon"}})");
  LogCapture log;
  EXPECT_FALSE(m_lookup.GetMaxInteractionTimes("north", "", "", ""));
  EXPECT_EQ(1u, log.Lines(Quillet::LEVEL_ERROR).size());
}

// Reads the whole file at once; a file that can't be opened gives an empty string.
std::string FileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(AgentStateLookupTest, SystemStatesAndDescriptions) {
  auto store = std::make_shared<memcassandra::CStore>();
  memcassandra::LoadFixture(
      *store, FileText(std::string(TESSAVIEW_FIXTURE_DIR) + "/agent_states_cassandra.json"));
  memcassandra::CServer server(store);
  server.Start();
  libcassandra::CassandraPool pool;
  pool.Seed("127.0.0.1", server.Port());
  CacheTime now = std::chrono::system_clock::now();
  // The clock is captured by reference, so moving `now` further down ages the cached records.
  CAgentStateLookup lookup(pool, [&now] { return now; });

  // "lunch" is the case with a VCC of its own, so it is not a system state and its description
  // comes from the record.
  EXPECT_FALSE(lookup.IsSystemState("lunch"));
  EXPECT_EQ("Lunch break", lookup.GetAgentStateDescription("lunch"));
  EXPECT_TRUE(lookup.IsSystemState("training"));
  EXPECT_TRUE(lookup.IsSystemState("ready"));  // no "vcc"
  EXPECT_EQ("Ready", lookup.GetAgentStateDescription("ready"));
  // A state without a row: an empty record, a system state named by its id.
  std::shared_ptr<JSONObject> unknown = lookup.GetAgentState("gone");
  // A missing row must give a record without fields, not the empty pointer that stands for a
  // failed lookup.
  ASSERT_TRUE(unknown);
  EXPECT_EQ(0u, unknown->Size());
  EXPECT_TRUE(lookup.IsSystemState("gone"));
  EXPECT_EQ("gone", lookup.GetAgentStateDescription("gone"));

  // Cached for 60 seconds; a read that fails after that finds no columns.
  server.Stop();
  // Exactly 60 seconds is still fresh, so the description is served although the server has
  // stopped.
  now += std::chrono::seconds(60);
  EXPECT_EQ("Lunch break", lookup.GetAgentStateDescription("lunch"));
  now += std::chrono::seconds(1);
  // At 61 seconds the read yields an empty record that replaces the old one, so the description
  // falls back to the id. Unlike the interaction times, the stale value isn't kept, because no
  // exception reaches the cache.
  EXPECT_EQ("lunch", lookup.GetAgentStateDescription("lunch"));
}

}  // namespace
