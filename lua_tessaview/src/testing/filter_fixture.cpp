/*
 * Turns one JSON text into the VCC data that the filter views read. The text is parsed twice:
 * ParseVccFixture builds the base records, and the second parse gives the extra members handled
 * here. Agents are first listed on campaigns, then live figures are applied, then events are
 * replayed, and only then are campaigns and agents put into the result.
 */
#include "filter_fixture.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "campaign_live.h"

namespace NTessaviewTest {

namespace {

// Gives an empty set when the agent has no attention levels or none for this campaign, so callers
// need no check of their own.
std::set<std::string> LevelsOf(const JSONObject& agentSpec, const std::string& campaign) {
  std::set<std::string> levels;
  const JSONObject& byCampaign = agentSpec["attentionLevels"];
  if (byCampaign.GetType() != JSONObject::JST_OBJ || !byCampaign.Exists(campaign))
    return levels;
  for (const JSONObject& level : byCampaign[campaign].toArray()) levels.insert(level.toString());
  return levels;
}

}  // namespace

vccdata_ptr ParseFilterFixture(const std::string& jsonText) {
  VccFixture fixture = ParseVccFixture(jsonText);
  const JSONObject spec = JSONObject::StaticParse(jsonText);
  const JSONObject& agentSpecs = spec["agents"];

  MapAttentionLevels(fixture.campaigns);
  for (const auto& campaignSpec : spec["campaigns"]) {
    if (!campaignSpec.second->Exists("agents")) continue;
    CCampaign& campaign = fixture.campaigns[campaignSpec.first];
    for (const JSONObject& listed : (*campaignSpec.second)["agents"].toArray()) {
      const std::string id = listed.toString();
      // An id such as "ghost" without an agent record is still listed, with no attention levels.
      const bool known = agentSpecs.GetType() == JSONObject::JST_OBJ && agentSpecs.Exists(id);
      campaign.AddAgent(id, known ? LevelsOf(agentSpecs[id], campaignSpec.first)
                                  : std::set<std::string>());
      // Looked up with find, since operator[] could add a record for an id that is only listed.
      auto agent = fixture.agents.find(id);
      if (agent != fixture.agents.end() && !agent->second.GetWorkgroup().empty())
        campaign.AddWorkgroup(agent->second.GetWorkgroup(), id);
    }
  }
  if (spec.Exists("campaignLive")) ApplyCampaignLive(fixture.campaigns, spec["campaignLive"]);
  if (agentSpecs.GetType() == JSONObject::JST_OBJ) {
    for (const auto& agentSpec : agentSpecs) {
      if (!agentSpec.second->Exists("events")) continue;
      CAgent& agent = fixture.agents[agentSpec.first];
      // The index is the event's position in this agent's own array, so it starts at 0 again for
      // the next agent.
      int index = 0;
      for (const JSONObject& event : (*agentSpec.second)["events"].toArray())
        agent.AddEvent(event, fixture.campaigns, index++);
    }
  }

  auto vcc = std::make_shared<CVCCData>(fixture.vcc);
  for (const auto& campaign : fixture.campaigns) vcc->AddCampaign(campaign.first, campaign.second);
  for (const auto& agent : fixture.agents) vcc->GetAgents().Set(agent.first, agent.second);
  return vcc;
}

vccdata_ptr LoadFilterFixture(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read fixture " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return ParseFilterFixture(text.str());
}

}  // namespace NTessaviewTest
