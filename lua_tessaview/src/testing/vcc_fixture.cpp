/*
 * Turns a JSON description of a whole VCC into a fixture that tests can use. The channel limits
 * are parsed first, then the campaigns, then the agents, because each agent is built from the
 * limits and campaigns already stored in the fixture. Small builders collect the plain values, and
 * an agent's presences, interactions and reserves are applied once it is built. Loading from a
 * path only reads the file and hands its text to the same parser.
 */
#include "vcc_fixture.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace NTessaviewTest {

namespace {

// Absent lists read as empty.
JSONObject::JSONArray Items(const JSONObject& value) {
  return value.GetType() == JSONObject::JST_ARRAY ? value.toArray() : JSONObject::JSONArray();
}

// An absent member reads as empty text, so callers can pass the result to a builder without
// checking first.
std::string Text(const JSONObject& object, const char* name) {
  return object.Exists(name) ? object[name].toString() : std::string();
}

CCampaign ParseCampaign(const std::string& id, const JSONObject& spec) {
  CampaignBuilder campaign(id);
  // Name and zone are set only when given, which leaves the builder's own defaults in place
  // otherwise.
  if (spec.Exists("name")) campaign.Name(spec["name"].toString());
  // The pair [5, 30] becomes Zone(5, 30). Only the first number may be negative, since the second
  // is cast to an unsigned type.
  if (spec.Exists("zone"))
    campaign.Zone(static_cast<short>(spec["zone"][0].toInt()),
                  static_cast<unsigned short>(spec["zone"][1].toInt()));
  campaign.AlwaysValid(spec.Exists("alwaysValid") && spec["alwaysValid"].toBool());
  campaign.Window(spec["start"].toDouble(), spec["end"].toDouble());
  for (const auto& capacity : spec["capacities"])
    campaign.Capacity(capacity.first, capacity.second->toInt());
  const JSONObject& schedule = spec["schedule"];
  // The key must start with a number, as "1" does: std::stoi throws on any other text.
  for (const auto& day : schedule["days"])
    campaign.Day(static_cast<unsigned short>(std::stoi(day.first)), day.second->toString());
  for (const auto& special : schedule["specialDays"])
    campaign.Special(special.first, (*special.second)["overrides"].toBool(),
                     Text(*special.second, "periods"));
  for (const auto& account : spec["accounts"]) {
    const JSONObject& fields = *account.second;
    campaign.Account(account.first, Text(fields, "type"), Text(fields, "name"));
    // Skill and AL name no account, so they are called right after the Account they belong to.
    for (const JSONObject& skill : Items(fields["skills"])) campaign.Skill(skill.toString());
    for (const JSONObject& level : Items(fields["attentionLevels"]))
      campaign.AL(level.toString());
  }
  return campaign;
}

CAgentEntity::CInteraction ParseInteraction(const JSONObject& spec) {
  return Interaction(Text(spec, "id"), Text(spec, "type"))
      .Campaign(Text(spec, "campaign"))
      .Account(Text(spec, "account"))
      .AL(Text(spec, "attentionLevel"))
      .Initiative(Text(spec, "initiative"))
      .Assigned(spec["assignedSince"].toDouble())
      .Wrapup(spec["wrapupSince"].toDouble())
      .State(Text(spec, "state"));
}

CAgent ParseAgent(const std::string& id, const JSONObject& spec, const VccFixture& fixture) {
  AgentBuilder builder(id);
  builder.Limits(fixture.channelLimits);
  if (spec.Exists("name")) builder.Name(spec["name"].toString());
  if (spec.Exists("state")) builder.State(spec["state"].toString());
  builder.Workgroup(Text(spec, "workgroup"))
      .DefaultCampaign(Text(spec, "defaultCampaign"))
      .Phone(Text(spec, "phone"))
      .Role(Text(spec, "role"));
  for (const auto& part : spec["nameParts"]) builder.NamePart(part.first, part.second->toString());
  for (const auto& skill : spec["skills"]) builder.Skill(skill.first, skill.second->toInt());

  // Permission keys carry the VCC and presence keys do not, so "c1@v1" is cut to "c1" before it
  // goes in. The set then holds a campaign found in both places once.
  std::set<std::string> campaignsOfAgent;
  for (const auto& permission : spec["permissions"]) {
    for (const auto& application : *permission.second)
      builder.Perm(permission.first, application.first, application.second->toBool());
    campaignsOfAgent.insert(GetValueWithoutVcc(permission.first));
  }
  for (const auto& levels : spec["attentionLevels"]) {
    std::set<std::string> ids;
    for (const JSONObject& level : Items(*levels.second)) ids.insert(level.toString());
    builder.ALs(levels.first, ids);
  }
  for (const auto& presence : spec["presences"]) campaignsOfAgent.insert(presence.first);
  for (const std::string& campaign : campaignsOfAgent) {
    // A campaign the fixture does not define is skipped, and the agent gets no account types for
    // it.
    auto configured = fixture.campaigns.find(campaign);
    if (configured != fixture.campaigns.end())
      builder.AccountTypes(campaign, configured->second.GetAccountConfiguredTypes());
  }

  CAgent agent = builder.Build();
  // Presences come before interactions and reserves, which go to the presences they name.
  for (const auto& presence : spec["presences"])
    CAgentTestAccess::JoinCampaign(agent, presence.first, fixture.vcc, fixture.campaigns,
                                   presence.second->toDouble());
  for (const JSONObject& interaction : Items(spec["interactions"]))
    CAgentTestAccess::Assign(agent, ParseInteraction(interaction),
                             Text(interaction, "attentionLevel"));
  for (const JSONObject& reserve : Items(spec["reserves"]))
    CAgentTestAccess::Reserve(agent, ParseInteraction(reserve), Text(reserve, "attentionLevel"));
  return agent;
}

}  // namespace

VccFixture ParseVccFixture(const std::string& jsonText) {
  const JSONObject spec = JSONObject::StaticParse(jsonText);
  VccFixture fixture;
  fixture.vcc = Text(spec, "vcc");
  LimitsBuilder limits;
  for (const JSONObject& limit : Items(spec["channelLimits"]))
    limits.Set(Text(limit, "type"), Text(limit, "vcc"), Text(limit, "campaign"),
               Text(limit, "member"), limit["limit"].toInt());
  fixture.channelLimits = limits.Build();
  for (const auto& campaign : spec["campaigns"])
    fixture.campaigns.Set(campaign.first, ParseCampaign(campaign.first, *campaign.second));
  for (const auto& agent : spec["agents"])
    fixture.agents.Set(agent.first, ParseAgent(agent.first, *agent.second, fixture));
  return fixture;
}

VccFixture LoadVccFixture(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read fixture " + path);
  std::ostringstream text;
  // An empty file sets the fail bit of the text stream but still yields an empty string, which
  // goes on to the parser.
  text << file.rdbuf();
  return ParseVccFixture(text.str());
}

}  // namespace NTessaviewTest
