// The indexes of published copies asked for by requests on several threads:
// every thread gets the same indexes of one copy and the same answers as a
// copy indexed on one thread; and while copies are published one after the
// other, each made from the last, readers of whichever copy is current get
// the answers of a plain scan.
#include "copy_indexes.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agent_view.h"
#include "builders.h"
#include "filter_fixture.h"

namespace {

using namespace NTessaview;

const char* const kSearches[] = {
    R"({"sortBy": [{"column": "Name", "desc": true}], "limit": 50})",
    R"({"query": {"CampaignId": "sales"}, "sortBy": [{"column": "LogTime"}], "limit": 50})",
    R"({"query": {"SomeName": "o"}, "sortBy": [{"column": "ShortName"}], "limit": 50})"};

class NoAgentStates : public IAgentStates {
public:
  bool IsSystemState(const std::string&) const override { return true; }
  std::string GetAgentStateDescription(const std::string& stateId) const override {
    return stateId;
  }
};

// With the copy's indexes, or by a plain scan when `indexes` is null.
std::string Answers(CCopyIndexes* indexes, const CVCCData& vcc) {
  NoAgentStates states;
  const CAgentView view(states);
  std::string text;
  for (const char* search : kSearches)
    text += view.SearchAgents(5000, vcc.GetAgents(), JSONObject::StaticParse(search), "v1",
                              indexes ? &indexes->Search() : nullptr)
                .Stringify();
  const CCampaign& sales = vcc.GetCampaigns().at("sales");
  for (const char* account : {"", "phone"})
    for (const char* al : {"", "std"}) {
      const CListLevel level(sales, account, al);
      ListedAgents scratch;
      const ListedAgents& listed =
          indexes ? CListedAgentsSource(vcc.GetAgents(), indexes->Listed())
                        .Resolve(*level.Listed(), level, scratch)
                  : CListedAgentsSource(vcc.GetAgents()).Resolve(*level.Listed(), level, scratch);
      for (const ListedAgent& entry : listed.agents)
        text += entry.agent ? entry.agent->GetId() + (entry.presence ? "+" : "-") : "?";
      for (const auto& count : listed.byWorkgroupAndState)
        text += count.first.first + "/" + count.first.second + "=" +
                std::to_string(count.second) + ";";
    }
  return text;
}

TEST(CopyIndexesThreads, BuiltOnceWhicheverThreadsAsk) {
  const vccdata_ptr alone =
      NTessaviewTest::LoadFilterFixture(TESSAVIEW_FILTER_FIXTURES "/filter_vcc.json");
  const std::string expected = Answers(CCopyIndexes::Of(alone).get(), *alone);
  ASSERT_NE(expected.find('+'), std::string::npos);
  ASSERT_EQ(expected, Answers(nullptr, *alone));

  const vccdata_ptr vcc =
      NTessaviewTest::LoadFilterFixture(TESSAVIEW_FILTER_FIXTURES "/filter_vcc.json");
  const int kThreads = 8;
  std::vector<std::string> answers(kThreads);
  std::vector<std::shared_ptr<CCopyIndexes>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      seen[i] = CCopyIndexes::Of(vcc);
      answers[i] = Answers(seen[i].get(), *vcc);
    });
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(answers[i], expected) << i;
    EXPECT_EQ(seen[i], seen[0]) << i;
  }
  EXPECT_NE(seen[0], CCopyIndexes::Of(alone));
}

TEST(CopyIndexesThreads, ReadersOfCopiesPublishedMeanwhileGetTheScansAnswers) {
  const vccdata_ptr source =
      NTessaviewTest::LoadFilterFixture(TESSAVIEW_FILTER_FIXTURES "/filter_vcc.json");
  vccsnapshot_ptr published = std::make_shared<CVCCData>(*source);
  Answers(CCopyIndexes::Of(published).get(), *published);  // what the next copies carry

  const int kReaders = 4, kPublications = 40;
  std::atomic<bool> done{false};
  std::atomic<int> mismatches{0}, reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i)
    readers.emplace_back([&] {
      while (!done) {
        const vccsnapshot_ptr vcc = std::atomic_load(&published);
        if (Answers(CCopyIndexes::Of(vcc).get(), *vcc) != Answers(nullptr, *vcc)) ++mismatches;
        ++reads;
      }
    });
  // The publications begin once reading has, however late the threads start.
  while (reads == 0) std::this_thread::yield();
  for (int cycle = 1; cycle <= kPublications; ++cycle) {
    // States change on every cycle; an agent comes and goes every other.
    AgentMap& agents = source->GetAgents();
    JSONObject event = JSONObject::MakeObject();
    event["event"] = "ChangeAgentState";
    event["timestamp"] = 2000.0 + cycle;
    event["state"] = cycle % 2 ? "Lunch" : "ACTIVE";
    agents.Edit(cycle % 3 ? "bob" : "ann").AddEvent(event, source->GetCampaigns(), 0);
    if (cycle % 2) {
      CAgent ghost = NTessaviewTest::Agent("ghost").Workgroup("wg1").Build();
      CAgentTestAccess::JoinCampaign(ghost, "sales", "v1", source->GetCampaigns(), 2000.0 + cycle);
      ghost.SetLastLoginTimestamp(2000.0 + cycle);
      agents.Set("ghost", ghost);
    } else {
      agents.Erase("ghost");
    }
    const vccsnapshot_ptr next = std::make_shared<CVCCData>(*source);
    CCopyIndexes::Prepare(std::atomic_load(&published), next);
    EXPECT_TRUE(CCopyIndexes::Of(next)->Search().Holds("LogTime"));
    EXPECT_EQ(CCopyIndexes::Of(next)->Listed().Size(), 4u);
    std::atomic_store(&published, next);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(reads, 0);
}

}  // namespace
