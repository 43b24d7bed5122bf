/*
 * Turns short chained calls and compact text into campaigns, schedules, limits, agents and
 * interactions for tests. A builder collects values in its own fields and returns itself from each
 * setter, and its Build, or the implicit conversion that calls it, passes them to the model's
 * constructors. Times and periods come in as text and go through At and ParsePeriods. An agent
 * from AgentBuilder gets its presences separately: JoinCampaign has to place it on a campaign
 * before Assign or Reserve can put an interaction there.
 */
#include "builders.h"

#include <sstream>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <stdexcept>
#include <vector>

namespace NTessaview {

// Hands out the agent's own map, so a change made through the reference changes the agent.
std::map<std::string, CAgentCampaign>& CAgentTestAccess::Campaigns(CAgent& agent) {
  return agent.m_campaigns;
}

const std::map<std::string, CAgentCampaign>& CAgentTestAccess::Campaigns(const CAgent& agent) {
  return agent.m_campaigns;
}

// The returned pointer owns nothing and is null when the agent holds no such map, so a test must
// not delete it or keep it longer than the map lives.
const CAgentEntity::InteractionMap* CAgentTestAccess::AllInteractions(const CAgent& agent) {
  return agent.m_allAgentInteractions.get();
}

const CAgentEntity::InteractionMap* CAgentTestAccess::AllReserves(const CAgent& agent) {
  return agent.m_allAgentReserves.get();
}

int CAgentTestAccess::TotalOccupation(const CAgent& agent) { return agent.m_totalOccupation; }

CAgentCampaign& CAgentTestAccess::JoinCampaign(CAgent& agent, const std::string& campaignId,
                                               const std::string& vcc,
                                               const CampaignMap& campaigns,
                                               double time) {
  agent.m_lastEventTimestamp = time;
  // Uses find rather than operator[] so that looking up a campaign with no account types leaves no
  // empty entry in the agent; the presence then starts with an empty set.
  auto types = agent.m_accountTypesForAgentByCampaign.find(campaignId);
  CAgentCampaign presence(agent.m_id, vcc, time, agent.m_channelLimits,
                          agent.m_allAgentInteractions, agent.m_allAgentReserves,
                          types == agent.m_accountTypesForAgentByCampaign.end()
                              ? std::set<std::string>()
                              : types->second,
                          campaignId);
  // The three flags are copied from the agent as they stand now, all with the join time, so set
  // them on the agent before joining.
  presence.SetInBreak(agent.m_inBreak, time, agent.m_state);
  presence.SetInOnline(agent.m_inOnline, time);
  presence.SetInNoACD(agent.m_inNoACD, time);
  // Accounts and levels must be added before the insert below, because the map stores a copy of
  // this local presence and later changes to the local would be lost.
  agent.AddAgentAccountsAndALs(campaignId, presence, campaigns);
  // Joining the same campaign again replaces the earlier presence, along with whatever was
  // assigned on it. The returned reference points at the element in the map and stays valid while
  // other campaigns are inserted.
  return agent.m_campaigns.insert_or_assign(campaignId, presence).first->second;
}

namespace {

// Walks from the campaign presence down to account and attention level, calling apply on each one
// found. If the agent has c1 and a1 but not al1, apply runs twice; if a1 is missing too, it runs
// once. The campaign is mandatory: without it the function throws before anything has changed.
template <typename Apply>
void OnPresences(CAgent& agent, const CAgentEntity::CInteraction& interaction,
                 const std::string& attentionLevel, Apply apply) {
  auto campaign = CAgentTestAccess::Campaigns(agent).find(interaction.GetCampaign());
  if (campaign == CAgentTestAccess::Campaigns(agent).end())
    throw std::invalid_argument("agent is not on campaign " + interaction.GetCampaign());
  apply(campaign->second);
  auto account = campaign->second.GetAccounts().find(interaction.GetAccount());
  if (account == campaign->second.GetAccounts().end()) return;
  apply(account->second);
  // The level comes from the caller's argument, not from the interaction. An empty one stops the
  // walk at the account.
  auto level = account->second.GetAttentionLevels().find(attentionLevel);
  if (!attentionLevel.empty() && level != account->second.GetAttentionLevels().end())
    apply(level->second);
}

}  // namespace

void CAgentTestAccess::Assign(CAgent& agent, const CAgentEntity::CInteraction& interaction,
                              const std::string& attentionLevel) {
  // Capturing by reference is fine here, since OnPresences has finished with the lambda by the
  // time it returns.
  OnPresences(agent, interaction, attentionLevel,
              [&interaction](CAgentEntity& presence) { presence.AddInteraction(interaction); });
}

void CAgentTestAccess::Reserve(CAgent& agent, const CAgentEntity::CInteraction& reserve,
                               const std::string& attentionLevel) {
  OnPresences(agent, reserve, attentionLevel,
              [&reserve](CAgentEntity& presence) { presence.AddReserve(reserve); });
}

}  // namespace NTessaview

namespace NTessaviewTest {

using boost::posix_time::ptime;

// Subtracts the epoch from the parsed time and divides milliseconds by 1000, which keeps
// fractions: "1970-01-01 00:01:00.5" gives 60.5. Digits finer than a millisecond are dropped.
double Utc(const std::string& text) {
  const ptime epoch(boost::gregorian::date(1970, 1, 1));
  return static_cast<double>((At(text) - epoch).total_milliseconds()) / 1000;
}

ptime At(const std::string& text) {
  // A text of 16 characters is a date with hours and minutes only, as in "2026-03-05 13:00", so
  // seconds are appended before parsing. Text of another length is passed on unchanged.
  return boost::posix_time::time_from_string(text.size() == 16 ? text + ":00" : text);
}

namespace {

// Splits on commas and reads each piece as number, colon, number, dash, number, colon, number.
// "09:00-12:00,13:00-17:00" yields (9, 0, 12, 0) and (13, 0, 17, 0) in that order. Empty text
// yields an empty vector, while an empty piece between two commas throws.
std::vector<CScheduleTimePeriod> ParsePeriods(const std::string& periods) {
  std::vector<CScheduleTimePeriod> parsed;
  std::istringstream list(periods);
  std::string period;
  while (std::getline(list, period, ',')) {
    unsigned short h1, m1, h2, m2;
    char colon1, dash, colon2;
    std::istringstream parts(period);
    // The separators are read as plain characters, so they need their own check: "09.00-17.00"
    // must not pass as a period.
    if (!(parts >> h1 >> colon1 >> m1 >> dash >> h2 >> colon2 >> m2) || colon1 != ':' ||
        dash != '-' || colon2 != ':')
      throw std::invalid_argument("period must read HH:MM-HH:MM: " + period);
    parsed.emplace_back(h1, m1, h2, m2);
  }
  return parsed;
}

}  // namespace

CScheduleTimePeriod PeriodOf(const std::string& period) {
  const std::vector<CScheduleTimePeriod> parsed = ParsePeriods(period);
  // Both an empty text and a list of two or more periods are refused, which also keeps front()
  // below from running on an empty vector.
  if (parsed.size() != 1) throw std::invalid_argument("one period expected: " + period);
  return parsed.front();
}

CScheduleDay DayOf(const std::string& periods) {
  CScheduleDay day;
  for (const CScheduleTimePeriod& period : ParsePeriods(periods)) day.addPeriod(period);
  return day;
}

ScheduleBuilder& ScheduleBuilder::Day(unsigned short dayOfWeek, const std::string& periods) {
  m_schedule.setDay(dayOfWeek, DayOf(periods));
  return *this;
}

ScheduleBuilder& ScheduleBuilder::EveryDay(const std::string& periods) {
  // Days are numbered 0 to 6, and the text is parsed anew for each one.
  for (unsigned short day = 0; day < 7; ++day) Day(day, periods);
  return *this;
}

// A date starting with "--" recurs each year: in "--02-29" the month is taken from position 2 and
// the day from position 5, giving 2 and 29. Other text is parsed as a full date. Empty periods
// give a special day with no period added.
ScheduleBuilder& ScheduleBuilder::Special(const std::string& date, bool overrides,
                                          const std::string& periods) {
  CScheduleSpecialDay special(overrides);
  for (const CScheduleTimePeriod& period : ParsePeriods(periods)) special.addPeriod(period);
  if (date.rfind("--", 0) == 0)
    m_schedule.addSpecialDayAllYears(static_cast<unsigned short>(std::stoi(date.substr(2, 2))),
                                     static_cast<unsigned short>(std::stoi(date.substr(5, 2))),
                                     special);
  else
    m_schedule.addSpecialDay(boost::gregorian::from_simple_string(date), special);
  return *this;
}

ScheduleBuilder Schedule(const std::string& name) { return ScheduleBuilder(name); }

CampaignBuilder& CampaignBuilder::Name(const std::string& name) {
  m_name = name;
  return *this;
}

CampaignBuilder& CampaignBuilder::Zone(short hours, unsigned short minutes) {
  m_zone = CTimeZone(hours, minutes);
  return *this;
}

CampaignBuilder& CampaignBuilder::AlwaysValid(bool alwaysValid) {
  m_alwaysValid = alwaysValid;
  return *this;
}

CampaignBuilder& CampaignBuilder::Window(double start, double end) {
  m_start = start;
  m_end = end;
  return *this;
}

// Forwards to the schedule builder held inside, so the period text follows the same format and
// throws on the same mistakes.
CampaignBuilder& CampaignBuilder::Day(unsigned short dayOfWeek, const std::string& periods) {
  m_schedule.Day(dayOfWeek, periods);
  return *this;
}

CampaignBuilder& CampaignBuilder::Special(const std::string& date, bool overrides,
                                          const std::string& periods) {
  m_schedule.Special(date, overrides, periods);
  return *this;
}

CampaignBuilder& CampaignBuilder::Capacity(const std::string& key, int capacity) {
  m_capacities[key] = capacity;
  return *this;
}

CampaignBuilder& CampaignBuilder::Account(const std::string& id, const std::string& type,
                                          const std::string& name) {
  CCampaign::CAccount account(id, type);
  account.SetAccountName(name);
  // Adding an id a second time replaces the account and drops the levels and skills given to the
  // first one.
  m_accounts[id] = account;
  m_lastAccount = id;
  return *this;
}

CampaignBuilder& CampaignBuilder::AL(const std::string& id) {
  // Throws std::out_of_range if no account has been added yet, because m_lastAccount is then empty
  // and matches no key.
  CCampaign::CAccount& account = m_accounts.at(m_lastAccount);
  // The level inherits the type of its account, so a "CALL" account gets "CALL" levels.
  account.GetAttentionLevels()[id] = CCampaign::CAttentionLevel(id, account.GetType());
  return *this;
}

CampaignBuilder& CampaignBuilder::Skill(const std::string& skill) {
  m_accounts.at(m_lastAccount).GetRequiredSkills().insert(skill);
  return *this;
}

// Leaves the builder untouched, so it can be changed further and built again. The configured types
// are derived from the accounts: two "CALL" accounts and one "CHAT" give the set {"CALL", "CHAT"}.
CCampaign CampaignBuilder::Build() const {
  CCampaign campaign(m_id, m_name, "zone-" + m_id, m_zone, m_alwaysValid, m_start, m_end,
                     m_schedule, m_capacities);
  std::set<std::string> types;
  for (const auto& account : m_accounts) types.insert(account.second.GetType());
  campaign.SetConfiguredAccountsTypes(types);
  campaign.SetConfiguredAccounts(m_accounts);
  return campaign;
}

CampaignBuilder Campaign(const std::string& id) { return CampaignBuilder(id); }

CampaignMap Campaigns(std::initializer_list<CCampaign> campaigns) {
  CampaignMap map;
  // Keys each campaign by its own id, the same key that presences and interactions use to name it.
  for (const CCampaign& campaign : campaigns) map.Set(campaign.GetId(), campaign);
  return map;
}

LimitsBuilder& LimitsBuilder::Set(const std::string& type, const std::string& vcc,
                                  const std::string& campaign, const std::string& member,
                                  int limit) {
  // The limit moves to the front in the table's call; the four strings after it are easy to swap
  // unnoticed, so keep their order.
  m_table.setCapability(limit, type, vcc, campaign, member);
  return *this;
}

std::shared_ptr<const InteractionTypes> LimitsBuilder::Build() const {
  // Copies the table, so later Set calls on this builder do not alter a result already handed out.
  return std::make_shared<const InteractionTypes>(m_table);
}

LimitsBuilder Limits() { return LimitsBuilder(); }

AgentBuilder& AgentBuilder::Name(const std::string& name) {
  m_name = name;
  return *this;
}

AgentBuilder& AgentBuilder::NamePart(const std::string& part, const std::string& value) {
  m_nameParts[part] = value;
  return *this;
}

AgentBuilder& AgentBuilder::State(const std::string& state) {
  m_state = state;
  return *this;
}

AgentBuilder& AgentBuilder::Workgroup(const std::string& workgroup) {
  m_workgroup = workgroup;
  return *this;
}

AgentBuilder& AgentBuilder::DefaultCampaign(const std::string& campaign) {
  m_defaultCampaign = campaign;
  return *this;
}

AgentBuilder& AgentBuilder::Phone(const std::string& phone) {
  m_phone = phone;
  return *this;
}

AgentBuilder& AgentBuilder::Role(const std::string& role) {
  m_role = role;
  return *this;
}

AgentBuilder& AgentBuilder::Limits(std::shared_ptr<const InteractionTypes> limits) {
  m_limits = std::move(limits);
  return *this;
}

AgentBuilder& AgentBuilder::AccountTypes(const std::string& campaign,
                                         const std::set<std::string>& types) {
  // Replaces the whole set for that campaign, unlike Perm and Skill, which add one entry per call.
  m_accountTypes[campaign] = types;
  return *this;
}

AgentBuilder& AgentBuilder::Skill(const std::string& skill, int value) {
  m_skills[skill] = value;
  return *this;
}

AgentBuilder& AgentBuilder::Perm(const std::string& campaignKey, const std::string& application,
                                 bool granted) {
  // Entries add up per campaign key and application; repeating the same pair keeps the last value.
  m_permissions[campaignKey][application] = granted;
  return *this;
}

AgentBuilder& AgentBuilder::ALs(const std::string& campaign,
                                const std::set<std::string>& attentionLevels) {
  m_attentionLevels[campaign] = attentionLevels;
  return *this;
}

AgentBuilder& AgentBuilder::Brevant(const JSONObject& settings) {
  m_brevant = settings;
  return *this;
}

CAgent AgentBuilder::Build() const {
  CAgent agent(m_id, m_name, m_nameParts, m_state, m_workgroup, m_defaultCampaign, m_phone,
               m_role, m_limits, m_accountTypes, m_skills, m_permissions, m_brevant);
  // The attention levels are not a constructor argument, so they are handed over once the agent
  // exists.
  agent.SetCampaignsWithPermission(m_attentionLevels);
  return agent;
}

AgentBuilder Agent(const std::string& id) { return AgentBuilder(id); }

InteractionBuilder& InteractionBuilder::Campaign(const std::string& campaign) {
  m_campaign = campaign;
  return *this;
}

InteractionBuilder& InteractionBuilder::Account(const std::string& account) {
  m_account = account;
  return *this;
}

InteractionBuilder& InteractionBuilder::AL(const std::string& attentionLevel) {
  m_attentionLevel = attentionLevel;
  return *this;
}

InteractionBuilder& InteractionBuilder::Initiative(const std::string& initiative) {
  m_initiative = initiative;
  return *this;
}

InteractionBuilder& InteractionBuilder::Assigned(double since) {
  m_assigned = since;
  return *this;
}

InteractionBuilder& InteractionBuilder::Wrapup(double since) {
  m_wrapup = since;
  return *this;
}

InteractionBuilder& InteractionBuilder::State(const std::string& state) {
  m_state = state;
  return *this;
}

CAgentEntity::CInteraction InteractionBuilder::Build() const {
  CAgentEntity::CInteraction interaction(m_id, m_type, m_initiative, m_campaign, m_account,
                                         m_attentionLevel, m_assigned, m_wrapup);
  // Without a chosen state the interaction keeps the one its constructor gave it; a chosen state
  // is set with time 0.
  if (!m_state.empty()) interaction.SetState(m_state, 0);
  return interaction;
}

InteractionBuilder Interaction(const std::string& id, const std::string& type) {
  return InteractionBuilder(id, type);
}

}  // namespace NTessaviewTest
