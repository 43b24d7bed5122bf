// The indexes of one published copy asked for by requests on several threads
// at once: every thread gets the same indexes, built once, and the same
// answers as a copy indexed on one thread.
#include "copy_indexes.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "filter_fixture.h"

namespace {

using namespace NTessaview;

std::string Answers(CCopyIndexes& indexes, const CVCCData& vcc) {
  std::string text;
  CAgentSearchIndex& search = indexes.Search();
  auto byName = [](const CAgent& agent) {
    QueryGrammar::SortKey key;
    key.text = agent.GetNameUpper();
    return key;
  };
  for (const CAgent* agent : search.GetOrder("Name", byName).descending)
    text += agent->GetId() + ",";
  for (uint32_t position : search.Members("sales@v1"))
    text += search.All()[position]->GetId() + search.UpperNameTexts(position)[0] + ";";
  auto atSales = [](const CAgent& agent) { return agent.FindCampaign("sales"); };
  const CCampaign& sales = vcc.GetCampaigns().at("sales");
  for (const ListedAgent& listed : indexes.Listed().Get(sales.GetAgents(), "sales", atSales).agents)
    text += listed.agent ? listed.agent->GetId() + (listed.presence ? "+" : "-") : "?";
  return text;
}

TEST(CopyIndexesThreads, BuiltOnceWhicheverThreadsAsk) {
  const vccdata_ptr alone =
      NTessaviewTest::LoadFilterFixture(TESSAVIEW_FILTER_FIXTURES "/filter_vcc.json");
  const std::string expected = Answers(*CCopyIndexes::Of(alone), *alone);
  ASSERT_NE(expected.find('+'), std::string::npos);

  const vccdata_ptr vcc =
      NTessaviewTest::LoadFilterFixture(TESSAVIEW_FILTER_FIXTURES "/filter_vcc.json");
  const int kThreads = 8;
  std::vector<std::string> answers(kThreads);
  std::vector<std::shared_ptr<CCopyIndexes>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      seen[i] = CCopyIndexes::Of(vcc);
      answers[i] = Answers(*seen[i], *vcc);
    });
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(answers[i], expected) << i;
    EXPECT_EQ(seen[i], seen[0]) << i;
  }
  EXPECT_NE(seen[0], CCopyIndexes::Of(alone));
}

}  // namespace
