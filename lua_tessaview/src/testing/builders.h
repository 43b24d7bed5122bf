// Test builders for the supervisor model, e.g.
//   Campaign("c1").Zone(5, 30).Day(1, "09:00-17:00").Account("a1", "CALL").AL("al1")
//   Agent("ag1").Perm("c1@v1", "interaction").ALs("c1", {"al1"})
// and direct access to an agent's presences, which only events place otherwise.
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "data.h"

namespace NTessaview {

// Reaches the agent's presences and agent-wide maps from tests.
struct CAgentTestAccess {
  static std::map<std::string, CAgentCampaign>& Campaigns(CAgent& agent);
  static const std::map<std::string, CAgentCampaign>& Campaigns(const CAgent& agent);
  static const CAgentEntity::InteractionMap* AllInteractions(const CAgent& agent);
  static const CAgentEntity::InteractionMap* AllReserves(const CAgent& agent);
  static int TotalOccupation(const CAgent& agent);
  // Puts the agent on a campaign at `time` as a campaign-assignment event does:
  // a campaign presence with the agent's flags, then its accounts and levels.
  static CAgentCampaign& JoinCampaign(CAgent& agent, const std::string& campaignId,
                                      const std::string& vcc,
                                      const CampaignMap& campaigns, double time);
  // Assigns (or reserves) an interaction on its campaign presence, on the
  // account presence and on the attention-level presence when they exist.
  static void Assign(CAgent& agent, const CAgentEntity::CInteraction& interaction,
                     const std::string& attentionLevel);
  static void Reserve(CAgent& agent, const CAgentEntity::CInteraction& reserve,
                      const std::string& attentionLevel);
};

}  // namespace NTessaview

namespace NTessaviewTest {

using namespace NTessaview;

// "2026-03-05 13:00:00.5" (UTC) as seconds since 1970.
double Utc(const std::string& text);
// "2026-03-05 13:00" as a date and time.
boost::posix_time::ptime At(const std::string& text);

// "09:00-17:00" as one period, not merged or checked.
CScheduleTimePeriod PeriodOf(const std::string& period);
// "09:00-12:00,13:00-17:00"; the empty text gives no period.
CScheduleDay DayOf(const std::string& periods);

class ScheduleBuilder {
public:
  explicit ScheduleBuilder(const std::string& name) : m_schedule(name) {}
  ScheduleBuilder& Day(unsigned short dayOfWeek, const std::string& periods);
  ScheduleBuilder& EveryDay(const std::string& periods);
  // "2026-12-25" for one date, "--02-29" for every year.
  ScheduleBuilder& Special(const std::string& date, bool overrides, const std::string& periods);
  const CSchedule& Build() const { return m_schedule; }
  operator CSchedule() const { return m_schedule; }

private:
  CSchedule m_schedule;
};
ScheduleBuilder Schedule(const std::string& name = "schedule");

class CampaignBuilder {
public:
  explicit CampaignBuilder(const std::string& id) : m_id(id), m_name(id), m_schedule(id) {}
  CampaignBuilder& Name(const std::string& name);
  CampaignBuilder& Zone(short hours, unsigned short minutes);
  CampaignBuilder& AlwaysValid(bool alwaysValid = true);
  CampaignBuilder& Window(double start, double end);
  CampaignBuilder& Day(unsigned short dayOfWeek, const std::string& periods);
  CampaignBuilder& Special(const std::string& date, bool overrides, const std::string& periods);
  CampaignBuilder& Capacity(const std::string& key, int capacity);
  // AL and Skill below apply to the account added last.
  CampaignBuilder& Account(const std::string& id, const std::string& type,
                           const std::string& name = "");
  CampaignBuilder& AL(const std::string& id);
  CampaignBuilder& Skill(const std::string& skill);
  CCampaign Build() const;
  operator CCampaign() const { return Build(); }

private:
  std::string m_id;
  std::string m_name;
  CTimeZone m_zone;
  bool m_alwaysValid = false;
  double m_start = 0;
  double m_end = 0;
  ScheduleBuilder m_schedule;
  std::map<std::string, int> m_capacities;
  std::map<std::string, CCampaign::CAccount> m_accounts;
  std::string m_lastAccount;
};
CampaignBuilder Campaign(const std::string& id);
CampaignMap Campaigns(std::initializer_list<CCampaign> campaigns);

class LimitsBuilder {
public:
  LimitsBuilder& Set(const std::string& type, const std::string& vcc,
                     const std::string& campaign, const std::string& member, int limit);
  std::shared_ptr<const InteractionTypes> Build() const;
  operator std::shared_ptr<const InteractionTypes>() const { return Build(); }

private:
  InteractionTypes m_table;
};
LimitsBuilder Limits();

class AgentBuilder {
public:
  explicit AgentBuilder(const std::string& id) : m_id(id), m_name(id) {}
  AgentBuilder& Name(const std::string& name);
  AgentBuilder& NamePart(const std::string& part, const std::string& value);
  AgentBuilder& State(const std::string& state);
  AgentBuilder& Workgroup(const std::string& workgroup);
  AgentBuilder& DefaultCampaign(const std::string& campaign);
  AgentBuilder& Phone(const std::string& phone);
  AgentBuilder& Role(const std::string& role);
  AgentBuilder& Limits(std::shared_ptr<const InteractionTypes> limits);
  AgentBuilder& AccountTypes(const std::string& campaign, const std::set<std::string>& types);
  AgentBuilder& Skill(const std::string& skill, int value);
  AgentBuilder& Perm(const std::string& campaignKey, const std::string& application,
                     bool granted = true);
  // The attention levels of a campaign on which the agent may take interactions.
  AgentBuilder& ALs(const std::string& campaign, const std::set<std::string>& attentionLevels);
  AgentBuilder& Brevant(const JSONObject& settings);
  CAgent Build() const;
  operator CAgent() const { return Build(); }

private:
  std::string m_id;
  std::string m_name;
  std::map<std::string, std::string> m_nameParts;
  std::string m_state = "OFFLINE";
  std::string m_workgroup;
  std::string m_defaultCampaign;
  std::string m_phone;
  std::string m_role;
  std::shared_ptr<const InteractionTypes> m_limits = std::make_shared<InteractionTypes>();
  std::map<std::string, std::set<std::string>> m_accountTypes;
  std::map<std::string, int> m_skills;
  std::map<std::string, std::map<std::string, bool>> m_permissions;
  std::map<std::string, std::set<std::string>> m_attentionLevels;
  JSONObject m_brevant;
};
AgentBuilder Agent(const std::string& id);

class InteractionBuilder {
public:
  InteractionBuilder(const std::string& id, const std::string& type) : m_id(id), m_type(type) {}
  InteractionBuilder& Campaign(const std::string& campaign);
  InteractionBuilder& Account(const std::string& account);
  InteractionBuilder& AL(const std::string& attentionLevel);
  InteractionBuilder& Initiative(const std::string& initiative);
  InteractionBuilder& Assigned(double since);
  InteractionBuilder& Wrapup(double since);
  InteractionBuilder& State(const std::string& state);
  CAgentEntity::CInteraction Build() const;
  operator CAgentEntity::CInteraction() const { return Build(); }

private:
  std::string m_id, m_type, m_campaign, m_account, m_attentionLevel, m_initiative, m_state;
  double m_assigned = 0;
  double m_wrapup = 0;
};
InteractionBuilder Interaction(const std::string& id, const std::string& type);

}  // namespace NTessaviewTest
