// Every value the agent view shows, filters on, sorts by or sums.
#include <cmath>
#include <unordered_map>

#include "agent_view.h"
#include "helpers.h"

namespace NTessaview {

namespace {

// Each enumerator stands for one column name. A new column needs an enumerator, an entry in
// Columns() and a case in GetAgentValue, plus an entry in indicatorValueType when its type is not
// string.
enum Column {
  ID, FULL_NAME, SHORT_NAME, NAME_AND_LAST_NAME, NAME_LAST_NAME_AND_FIRST_SURNAME, NAME,
  LAST_NAME, FIRST_SURNAME, LAST_SURNAME, USER_GROUP, ROLE, STATUS, ENABLED, DEFAULT_CAMPAIGN,
  BREVANT_INTEGRATION, GEO_LOCATION, MONITORING_STATUS, IS_LOGGED_IN, LOG_TIME, STATE_TIME,
  LOGGED_STATUS, CAMPAIGN_STATUS, IS_ONLINE, STATUS_DESCRIPTION, SKILLS, SKILLS_COUNT, IS_AGENT,
  IS_SUPERVISOR, IS_AGENT_OR_SUPERVISOR, CAMPAIGN_IDS, CAMPAIGNS_COUNT, AGENT_CAMPAIGN_IDS,
  SUPERVISOR_CAMPAIGN_IDS, AGENT_SUPERVISOR_CAMPAIGN_IDS, AGENT_SERVICE_STATUS,
  INTERACTIONS_COUNT, INTERACTIONS_BY_CHANNEL
};

// Maps the public column names to enumerators, so that GetAgentValue does one hash lookup and a
// switch instead of a chain of string comparisons. The match is exact, including case. The table
// is built on the first call, and C++ makes that initialisation happen once even with several
// threads.
const std::unordered_map<std::string, Column>& Columns() {
  static const std::unordered_map<std::string, Column> columns = {
      {"Id", ID},
      {"FullName", FULL_NAME},
      {"ShortName", SHORT_NAME},
      {"NameAndLastName", NAME_AND_LAST_NAME},
      {"NameLastNameAndFirstSurname", NAME_LAST_NAME_AND_FIRST_SURNAME},
      {"Name", NAME},
      {"LastName", LAST_NAME},
      {"FirstSurname", FIRST_SURNAME},
      {"LastSurname", LAST_SURNAME},
      {"UserGroup", USER_GROUP},
      {"Role", ROLE},
      {"Status", STATUS},
      {"Enabled", ENABLED},
      {"DefaultCampaign", DEFAULT_CAMPAIGN},
      {"BrevantIntegration", BREVANT_INTEGRATION},
      {"GeoLocation", GEO_LOCATION},
      {"MonitoringStatus", MONITORING_STATUS},
      {"IsLoggedIn", IS_LOGGED_IN},
      {"LogTime", LOG_TIME},
      {"StateTime", STATE_TIME},
      {"LoggedStatus", LOGGED_STATUS},
      {"CampaignStatus", CAMPAIGN_STATUS},
      {"IsOnline", IS_ONLINE},
      {"StatusDescription", STATUS_DESCRIPTION},
      {"Skills", SKILLS},
      {"SkillsCount", SKILLS_COUNT},
      {"IsAgent", IS_AGENT},
      {"IsSupervisor", IS_SUPERVISOR},
      {"IsAgentOrSupervisor", IS_AGENT_OR_SUPERVISOR},
      {"CampaignIds", CAMPAIGN_IDS},
      {"CampaignsCount", CAMPAIGNS_COUNT},
      {"AgentCampaignIds", AGENT_CAMPAIGN_IDS},
      {"SupervisorCampaignIds", SUPERVISOR_CAMPAIGN_IDS},
      {"AgentSupervisorCampaignIds", AGENT_SUPERVISOR_CAMPAIGN_IDS},
      {"AgentServiceStatus", AGENT_SERVICE_STATUS},
      {"InteractionsCount", INTERACTIONS_COUNT},
      {"InteractionsByChannel", INTERACTIONS_BY_CHANNEL}};
  return columns;
}

// Built when the module is loaded and only read afterwards.
const std::unordered_map<std::string, std::string> indicatorValueType = {
    {"IsAgent", QueryGrammar::kBoolean},        {"IsSupervisor", QueryGrammar::kBoolean},
    {"IsAgentOrSupervisor", QueryGrammar::kBoolean}, {"IsLoggedIn", QueryGrammar::kBoolean},
    {"IsOnline", QueryGrammar::kBoolean},       {"SkillsCount", QueryGrammar::kInteger},
    {"InteractionsCount", QueryGrammar::kInteger}, {"CampaignsCount", QueryGrammar::kInteger},
    {"LogTime", QueryGrammar::kInteger},        {"StateTime", QueryGrammar::kInteger},
    {"Skills", QueryGrammar::kArray}};

// Kept as strings because NamePart takes a std::string reference; a literal would build a
// temporary on every call.
const std::string kName = "Name", kLastName = "LastName", kFirstSurname = "FirstSurname",
                  kLastSurname = "LastSurname";

// Returns a reference into `parts`, or to a shared empty string when the part is missing, so the
// result must not outlive the agent that owns the map.
const std::string& NamePart(const std::map<std::string, std::string>& parts,
                            const std::string& part) {
  static const std::string empty;
  auto found = parts.find(part);
  return found == parts.end() ? empty : found->second;
}

// Whole seconds of `now` minus whole seconds of `since`.
JSONObject SecondsSince(double now, double since) {
  // Each side is cut to whole seconds before subtracting: 2000.9 and 1010.2 give 2000 - 1010 =
  // 990, while 11.1 and 10.9 give 1 although only 0.2 seconds passed. Cutting them apart also
  // keeps the difference between two agents the same for every `now`, which RequestFreeKey relies
  // on when it reads at time 0.
  return JSONObject(static_cast<int64_t>(std::trunc(now)) -
                    static_cast<int64_t>(std::trunc(since)));
}

enum Permission { INTERACTION, SUPERVISOR, EITHER };

// The default branch serves EITHER. An empty campaign is passed on as it is and stands for any
// campaign of the agent.
bool HasPermission(const CAgent& agent, Permission permission, const std::string& campaign) {
  switch (permission) {
    case INTERACTION: return agent.HasInteractionPermissions(campaign);
    case SUPERVISOR: return agent.HasSupervisorPermissions(campaign);
    default:
      return agent.HasInteractionPermissions(campaign) ||
             agent.HasSupervisorPermissions(campaign);
  }
}

// Empty scope: any campaign of the agent; otherwise some campaign of the scope.
bool HasPermissionInScope(const CAgent& agent, Permission permission,
                          const CampaignsScope& scope) {
  if (scope.empty()) return HasPermission(agent, permission, "");
  for (const auto& entry : scope)
    if (HasPermission(agent, permission, entry.first)) return true;
  return false;
}

// An application that is not listed counts the same as one listed as false.
bool Flag(const std::map<std::string, bool>& flags, const char* application) {
  auto found = flags.find(application);
  return found != flags.end() && found->second;
}

// Campaign keys in byte order; with a permission, only those that grant it.
JSONObject CampaignKeys(const CAgent& agent, const Permission* permission) {
  // A null `permission` means no filtering, so a campaign whose flags are both false is still
  // listed. With EITHER that same campaign is left out.
  JSONObject keys = JSONObject::MakeArray();
  for (const auto& campaign : agent.GetCampaignsWithPermissions()) {
    const bool interaction = Flag(campaign.second, "interaction");
    const bool supervisor = Flag(campaign.second, "supervisor");
    if (!permission || (*permission == INTERACTION && interaction) ||
        (*permission == SUPERVISOR && supervisor) ||
        (*permission == EITHER && (interaction || supervisor)))
      keys.Append(JSONObject(campaign.first));
  }
  return keys;
}

}  // namespace

// The same texts as the columns "Id", "Name", "LastName", "FirstSurname",
// "LastSurname", "ShortName", "NameAndLastName", "NameLastNameAndFirstSurname"
// and "FullName".
CAgentSearchIndex::NameTexts CAgentSearchIndex::ReadNameTexts(const CAgent& agent) {
  // The references below point into the agent's own map or to the shared empty string, so they
  // stay valid while the agent does.
  const std::map<std::string, std::string>& parts = agent.GetNameParts();
  const std::string& name = NamePart(parts, kName);
  const std::string& lastName = NamePart(parts, kLastName);
  const std::string& firstSurname = NamePart(parts, kFirstSurname);
  // The formatted first name starts three of the texts, so it is built once. The separate parts
  // further down are given raw, just as their columns give them.
  const std::string shownName = FormatNamePart(name);
  const std::string nameAndLastName = shownName + FormatNamePart(lastName);
  return {agent.GetId(),
          name,
          lastName,
          firstSurname,
          NamePart(parts, kLastSurname),
          shownName + FormatNamePart(firstSurname),
          nameAndLastName,
          nameAndLastName + FormatNamePart(firstSurname),
          agent.GetName()};
}

namespace {

// What the request-free columns read of an agent is all in the agent record.
class CUnreadStates : public IAgentStates {
public:
  // Answering true makes the "StatusDescription" column return before it asks for a description,
  // so the empty text below is not reached from there.
  bool IsSystemState(const std::string&) const override { return true; }
  std::string GetAgentStateDescription(const std::string&) const override { return ""; }
};

}  // namespace

// Gives the sort key of a column from the agent record alone, by reading the column with an empty
// scope and stub states. It therefore suits only columns whose order depends on neither the
// request's campaigns nor the state descriptions. Logins at 1000 and 1010 give "LogTime" values of
// -1000 and -1010 here, and 1000 and 990 at time 2000: the order is the same.
QueryGrammar::SortKey CAgentSearchIndex::RequestFreeKey(const std::string& column,
                                                        const CAgent& agent) {
  static const CUnreadStates states;
  // Read at time 0: "LogTime" differs between two agents alike at any time.
  return QueryGrammar::MakeSortKey(
      CAgentView::GetAgentValueType(column),
      CAgentView(states).GetAgentValue(0, agent, column, CampaignsScope()));
}

// Passes as soon as one of the texts passes the term, so the later ones are not tested.
bool CAgentView::TestSomeName(const CAgentSearchIndex::NameTexts& texts, const QueryTerm& term) {
  for (const std::string& text : texts)
    if (TestText(text, term)) return true;
  return false;
}

// A name without an entry has the string type, and that includes unknown columns and list columns
// such as "CampaignIds". The fallback is static because the function returns a reference.
const std::string& CAgentView::GetAgentValueType(const std::string& name) {
  static const std::string stringType = QueryGrammar::kString;
  auto found = indicatorValueType.find(name);
  return found == indicatorValueType.end() ? stringType : found->second;
}

// Reads one column of one agent. `time` matters only to the elapsed-time columns, and `scope` only
// to the campaign status and the three permission flags; the other columns depend on the agent, or
// on the state descriptions, alone.
JSONObject CAgentView::GetAgentValue(double time, const CAgent& agent, const std::string& name,
                                     const CampaignsScope& scope) const {
  auto column = Columns().find(name);
  // An unknown column reads as empty text and is not an error.
  if (column == Columns().end()) return JSONObject("");
  const std::map<std::string, std::string>& parts = agent.GetNameParts();
  // The status columns below show "OFFLINE" for an agent that is not logged in, whatever state its
  // record still holds.
  const bool logged = agent.IsLoggedIn();
  switch (column->second) {
    case ID: return JSONObject(agent.GetId());
    case FULL_NAME: return JSONObject(agent.GetName());
    case SHORT_NAME:
      return JSONObject(FormatNamePart(NamePart(parts, kName)) +
                        FormatNamePart(NamePart(parts, kFirstSurname)));
    case NAME_AND_LAST_NAME:
      return JSONObject(FormatNamePart(NamePart(parts, kName)) +
                        FormatNamePart(NamePart(parts, kLastName)));
    case NAME_LAST_NAME_AND_FIRST_SURNAME:
      return JSONObject(FormatNamePart(NamePart(parts, kName)) +
                        FormatNamePart(NamePart(parts, kLastName)) +
                        FormatNamePart(NamePart(parts, kFirstSurname)));
    case NAME: return JSONObject(NamePart(parts, kName));
    case LAST_NAME: return JSONObject(NamePart(parts, kLastName));
    case FIRST_SURNAME: return JSONObject(NamePart(parts, kFirstSurname));
    case LAST_SURNAME: return JSONObject(NamePart(parts, kLastSurname));
    case USER_GROUP: return JSONObject(agent.GetWorkgroup());
    case ROLE: return JSONObject(agent.GetRole());
    // Both columns are constant and hold the text "1", not a number or a boolean.
    case STATUS:
    case ENABLED: return JSONObject("1");
    case DEFAULT_CAMPAIGN: return JSONObject(agent.GetDefaultCampaign());
    case BREVANT_INTEGRATION: return agent.GetBrevantIntegration();
    case GEO_LOCATION: return agent.GetGeolocation();
    case MONITORING_STATUS: {
      // Only a real JSON true counts as healthy. The type is tested before toBool, so a missing
      // value, a number or the text "true" all read as false.
      const JSONObject health = agent.GetMonitoringStatus()["browser_health"];
      return JSONObject(health.GetType() == JSONObject::JST_BOOL && health.toBool());
    }
    case IS_LOGGED_IN: return JSONObject(logged);
    case LOG_TIME: return SecondsSince(time, agent.GetLastLoginTimestamp());
    // Measured from the last change on the agent's default campaign, not on the campaigns of the
    // scope. The VCC is stripped from the key first, and the empty account and level select the
    // campaign itself.
    case STATE_TIME:
      return SecondsSince(time, agent.GetLastStateChange(
                                    GetValueWithoutVcc(agent.GetDefaultCampaign()), "", ""));
    case LOGGED_STATUS: return JSONObject(logged ? agent.GetState() : "OFFLINE");
    case CAMPAIGN_STATUS:
      // Unlike "LoggedStatus", this takes the agent's state on the campaigns of the scope.
      return JSONObject(logged ? agent.GetStateOnCampaigns(scope) : "OFFLINE");
    case IS_ONLINE: {
      // Looks at the agent's general state, so the scope has no influence. Being logged in is not
      // enough: only ACTIVE and NOACD count as online.
      const std::string state = logged ? agent.GetState() : "OFFLINE";
      return JSONObject(state == "ACTIVE" || state == "NOACD");
    }
    case STATUS_DESCRIPTION: {
      const std::string state = logged ? agent.GetState() : "OFFLINE";
      // System states have no description to look up, so the value stays a default JSONObject
      // instead of text.
      if (m_states.IsSystemState(state)) return JSONObject();
      return JSONObject(m_states.GetAgentStateDescription(state));
    }
    case SKILLS: {
      // Skills given as {"es": 1} come out as [{"name": "es", "value": 1}]. An agent without
      // skills gives an empty array.
      JSONObject skills = JSONObject::MakeArray();
      for (const auto& skill : agent.getSkills()) {
        JSONObject item = JSONObject::MakeObject();
        item["name"] = skill.first;
        item["value"] = skill.second;
        skills.Append(std::move(item));
      }
      return skills;
    }
    case SKILLS_COUNT: return JSONObject(static_cast<int>(agent.getSkills().size()));
    case IS_AGENT: return JSONObject(HasPermissionInScope(agent, INTERACTION, scope));
    case IS_SUPERVISOR: return JSONObject(HasPermissionInScope(agent, SUPERVISOR, scope));
    case IS_AGENT_OR_SUPERVISOR: return JSONObject(HasPermissionInScope(agent, EITHER, scope));
    case CAMPAIGN_IDS: return CampaignKeys(agent, nullptr);
    case CAMPAIGNS_COUNT:
      // Counts the same records that "CampaignIds" lists, including those whose flags are all
      // false.
      return JSONObject(static_cast<int>(agent.GetCampaignsWithPermissions().size()));
    case AGENT_CAMPAIGN_IDS: {
      // A named local is needed because CampaignKeys takes the permission by address, with null
      // kept for "no filter".
      const Permission permission = INTERACTION;
      return CampaignKeys(agent, &permission);
    }
    case SUPERVISOR_CAMPAIGN_IDS: {
      const Permission permission = SUPERVISOR;
      return CampaignKeys(agent, &permission);
    }
    case AGENT_SUPERVISOR_CAMPAIGN_IDS: {
      const Permission permission = EITHER;
      return CampaignKeys(agent, &permission);
    }
    case AGENT_SERVICE_STATUS: return agent.GetAgentServiceStatus();
    case INTERACTIONS_COUNT:
      return JSONObject(static_cast<int>(agent.GetAllInteractions().size()));
    case INTERACTIONS_BY_CHANNEL: return agent.GetInteractionsByChannel();
  }
  // Every enumerator returns above. A column added without its case would end here and read as
  // empty text, like an unknown name.
  return JSONObject("");
}

}  // namespace NTessaview
