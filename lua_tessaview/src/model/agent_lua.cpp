// An agent as one Lua row of the filter views, seen from a campaign, an
// account of it or an attention level of that account. The key names
// (misspellings included) are the interface the supervisor scripts read.
#include <set>
#include <string>

#include "agent.h"
#include "lua_table_build.h"

namespace NTessaview {

namespace {

// Deepest nesting of a row: row, "interactions", a type, an interaction, then
// a key and its value.
const int kAgentRowSlots = 10;
// Enough for a table that holds only scalar values. Rows nest tables inside tables and reserve
// kAgentRowSlots instead.
const int kSmallTableSlots = 4;

// Returns a reference, either to the argument or to the static fallback, so the result must not be
// kept longer than the argument lives.
const std::string& KnownOr(const std::string& text) {
  static const std::string kUnknown = "Unknown";
  return text.empty() ? kUnknown : text;
}

// A time stamp shown in the campaign's zone, as text and as number.
void AddTimeFields(lua_State* L, int table, const char* textKey, const char* numberKey, double utc,
                   const CTimeZone& campaignTZ) {
  // The default CTimeZone stands for UTC as the source zone. Both fields get the shifted value, so
  // the number is local seconds: 1100 in a +5:30 campaign becomes 20900.
  SetLuaTimeFields(L, table, textKey, numberKey, campaignTZ.convertToHere(utc, CTimeZone()));
}

// 0 none missing, 1 one, 2 several; 3 and 4 the same when a skill is missing
// for more than one account.
int MissingSkillType(size_t missing, bool skillInVA) {
  if (missing == 0) return 0;
  if (missing == 1) return skillInVA ? 3 : 1;
  return skillInVA ? 4 : 2;
}

}  // namespace

// Leaves one new table on the stack; the row builder relies on this when it stores the table under
// the interaction's ID.
void CAgentEntity::CInteraction::PushOnStack(lua_State* L, const CTimeZone& campaignTZ) const {
  BuildLuaTable(L, kSmallTableSlots, [&] {
    lua_createtable(L, 0, 7);
    const int table = lua_gettop(L);
    SetLuaField(L, table, "type", KnownOr(m_type));
    SetLuaField(L, table, "initiative", KnownOr(m_initiative));
    SetLuaField(L, table, "state", KnownOr(m_state));
    // A stamp of 0 means that the step has not happened. Both of its keys are then left out, and a
    // script reads nil instead of a date in 1970.
    if (m_assignedSince != 0)
      AddTimeFields(L, table, "assignedTime", "assignedTimeTimestamp", m_assignedSince, campaignTZ);
    if (m_wrapupSince != 0)
      AddTimeFields(L, table, "wrapupTime", "wrapupTimeTimesamp", m_wrapupSince, campaignTZ);
  });
}

// The three numbers go out unchanged, negative ones included: a type without a limit shows
// maximum=-1 and available=-1.
void CAgentEntity::InteractionCapability::PushOnStack(lua_State* L) const {
  BuildLuaTable(L, kSmallTableSlots, [&] {
    lua_createtable(L, 0, 3);
    const int table = lua_gettop(L);
    SetLuaField(L, table, "maximum", m_limit);
    SetLuaField(L, table, "used", m_used);
    SetLuaField(L, table, "available", m_available);
  });
}

// Leaves exactly one row on the stack whether it returns true or false, so the caller must pop it
// in both cases. False means that the campaign, account or level was not found and the row holds
// only the five identity fields. A Lua stack that cannot grow raises std::runtime_error instead.
bool CAgent::PushOnStack(lua_State* L, const std::string& campaign, const std::string& account,
                         const std::string& attentionLevel, double now, bool showInteractionDetails,
                         const CTimeZone& campaignTZ) const {
  bool complete = false;
  BuildLuaTable(L, kAgentRowSlots, [&] {
    lua_createtable(L, 0, 25);  // the full row
    // An absolute index, which stays right while further tables are pushed on top of the row.
    const int row = lua_gettop(L);
    SetLuaField(L, row, "ID", m_id);
    SetLuaField(L, row, "name", m_name);
    SetLuaField(L, row, "phone", m_phone);
    SetLuaField(L, row, "workgroup", m_workgroup);
    SetLuaField(L, row, "defaultCampaign", m_defaultCampaign);

    auto campaignPresence = m_campaigns.find(campaign);
    // Leaves only the lambda, with the identity fields already set and complete still false. The
    // early returns must come before any nested table is pushed, since the row has to be the top
    // value when the lambda ends.
    if (campaignPresence == m_campaigns.end()) return;
    // Narrowed below to the account and then to the level, so that the fields read through it
    // describe the most specific presence asked for.
    const CAgentEntity* entity = &campaignPresence->second;

    // Sorted and free of duplicates: the size counts distinct skills, and the first element is the
    // alphabetically first one, "de" before "fr".
    std::set<std::string> missingSkills;
    bool skillInVA = false;
    if (!account.empty()) {
      auto accountPresence = campaignPresence->second.GetAccounts().find(account);
      if (accountPresence == campaignPresence->second.GetAccounts().end()) return;
      entity = &accountPresence->second;
      if (!attentionLevel.empty()) {
        const auto& levels = accountPresence->second.GetAttentionLevels();
        auto levelPresence = levels.find(attentionLevel);
        if (levelPresence == levels.end()) return;
        entity = &levelPresence->second;
      }
      // Required skills belong to the account, also when a level was chosen. With a single account
      // skillInVA stays false, so the type is 0, 1 or 2.
      for (const std::string& skill : accountPresence->second.GetRequiredSkills())
        if (!m_skills.count(skill)) missingSkills.insert(skill);
    } else {
      // A failed insert means that an earlier account already lacked the skill. With "es" and "fr"
      // required by one account and "es" by the next, the set holds two skills and skillInVA is
      // true, which gives type 4.
      for (const auto& accountPresence : campaignPresence->second.GetAccounts())
        for (const std::string& skill : accountPresence.second.GetRequiredSkills())
          if (!m_skills.count(skill) && !missingSkills.insert(skill).second) skillInVA = true;
    }
    lua_createtable(L, 0, 2);
    const int skills = lua_gettop(L);
    SetLuaField(L, skills, "missingSkillType", MissingSkillType(missingSkills.size(), skillInVA));
    SetLuaField(L, skills, "firstMissingSkill",
                missingSkills.empty() ? std::string() : *missingSkills.begin());
    // Stores the nested table and pops it, so the row is on top again before the next one is
    // created.
    lua_setfield(L, row, "skillsDetail");

    lua_createtable(L, 0, static_cast<int>(entity->GetInteractions().size()));
    for (const auto& byType : entity->GetInteractions()) {
      // The same key has two shapes: with details each type maps to a table of interactions by ID,
      // without them to their number.
      if (showInteractionDetails) {
        lua_createtable(L, 0, static_cast<int>(byType.second.size()));
        for (const auto& interaction : byType.second) {
          interaction.second.PushOnStack(L, campaignTZ);
          lua_setfield(L, -2, interaction.first.c_str());
        }
      } else {
        lua_pushinteger(L, static_cast<lua_Integer>(byType.second.size()));
      }
      // The value is on top and the "interactions" table just below it, hence -2; the call pops
      // the value.
      lua_setfield(L, -2, byType.first.c_str());
    }
    lua_setfield(L, row, "interactions");

    lua_createtable(L, 0, static_cast<int>(entity->GetNotResumableInteractions().size()));
    for (const auto& count : entity->GetNotResumableInteractions()) {
      lua_pushinteger(L, count.second);
      lua_setfield(L, -2, count.first.c_str());
    }
    lua_setfield(L, row, "notResumableInteractions");

    lua_createtable(L, 0, static_cast<int>(entity->GetCapabilities().size()));
    for (const auto& capability : entity->GetCapabilities()) {
      capability.second.PushOnStack(L);
      lua_setfield(L, -2, capability.first.c_str());
    }
    lua_setfield(L, row, "channels");

    SetLuaField(L, row, "isLogged", !m_isOffline);
    const std::string& state = entity->GetState(false);
    SetLuaField(L, row, "state", state);
    // The key exists only during a break and has no text twin.
    if (state == "NOT AVAILABLE")
      SetLuaField(L, row, "breakStateTimetamp",
                  campaignTZ.convertToHere(entity->GetBreakStateTime(), CTimeZone()));
    AddTimeFields(L, row, "stateTime", "stateTimeTimestamp", entity->GetLastStateChange(),
                  campaignTZ);

    lua_createtable(L, 0, 1);
    // This is the agent's own state, while "state" above comes from the chosen presence: during a
    // "Lunch" break they read "Lunch" and "NOT AVAILABLE".
    SetLuaField(L, lua_gettop(L), "currentState", m_state);
    lua_setfield(L, row, "stateDetail");

    // A row carries either the logout keys or the login and session keys, never both. The logout
    // stamp is the agent's, the login stamp that of the chosen presence.
    if (m_isOffline) {
      AddTimeFields(L, row, "logoutTime", "logoutTimeTimestamp", m_lastLogoutTimestamp, campaignTZ);
    } else {
      AddTimeFields(L, row, "logTime", "logTimeTimestamp", entity->GetLogTimestamp(), campaignTZ);
      SetLuaField(L, row, "sessionOccupiedTime", entity->GetSessionOccupiedTime(now));
      SetLuaField(L, row, "sessionUnavailableTime", entity->GetSessionUnavailableTime(now));
      // A duration, so both ends stay unshifted: now 2000 and a login at 1000 give 1000 in any
      // zone.
      SetLuaField(L, row, "sessionLoggedTime", now - entity->GetLogTimestamp());
    }

    const std::map<std::string, double> oldest = entity->GetOldestAssigned();
    lua_createtable(L, 0, static_cast<int>(oldest.size()));
    // Two tables are filled side by side, texts below and numbers on top. Absolute indexes keep
    // the pushed text from changing which table is meant.
    const int oldestTexts = lua_gettop(L);
    lua_createtable(L, 0, static_cast<int>(oldest.size()));
    const int oldestTimes = lua_gettop(L);
    for (const auto& byType : oldest) {
      const double local = campaignTZ.convertToHere(byType.second, CTimeZone());
      PushTimeText(L, local);
      lua_setfield(L, oldestTexts, byType.first.c_str());
      SetLuaField(L, oldestTimes, byType.first.c_str(), local);
    }
    // lua_setfield takes the top value, so the numbers must be stored before the texts; swapping
    // the two lines would swap the tables.
    lua_setfield(L, row, "oldestInteractionAssignmentTimestamp");
    lua_setfield(L, row, "oldestInteractionAssignment");

    lua_createtable(L, static_cast<int>(m_kickouts.size()), 0);
    for (size_t i = 0; i < m_kickouts.size(); ++i) {
      lua_pushstring(L, m_kickouts[i].c_str());
      // Lua sequences start at 1, so entry i goes to i + 1.
      lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_setfield(L, row, "kickouts");
    // Set last, so that only a row with all its parts is reported as complete.
    complete = true;
  });
  return complete;
}

}  // namespace NTessaview
