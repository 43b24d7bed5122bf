/*
 * Builds the nested Lua tables that scripts get from the service's records. The setters work on
 * the table on top of the stack and leave it there; a nested table is built above its parent and
 * then stored into it, which pops it, so each Push function for a table ends with one new value on
 * the stack. Sizes given to lua_createtable only reserve room, so they need not be exact.
 */
#include "DeskhandTables.h"

namespace NDeskhand {

using namespace NAgentServiceClient;

namespace {

void SetText(lua_State* L, const char* name, const std::string& text) {
  lua_pushlstring(L, text.data(), text.size());
  lua_setfield(L, -2, name);
}

void SetNumber(lua_State* L, const char* name, double number) {
  lua_pushnumber(L, number);
  lua_setfield(L, -2, name);
}

void SetFlag(lua_State* L, const char* name, bool flag) {
  lua_pushboolean(L, flag);
  lua_setfield(L, -2, name);
}

// For keys that come from data: pushed by length, so embedded zeros survive, which the C string
// name of lua_setfield could not carry. The value is pushed next and lua_rawset(L, -3) stores the
// pair.
void PushKey(lua_State* L, const std::string& key) { lua_pushlstring(L, key.data(), key.size()); }

void PushStatus(lua_State* L, const CAgentStatus& status) {
  lua_createtable(L, 0, 10);
  SetText(L, "agentID", status.agent);
  SetText(L, "VCC", status.VCC);
  SetText(L, "description", status.description);
  SetText(L, "defaultCampaign", status.defaultCampaign);
  SetText(L, "state", status.state);
  SetNumber(L, "lastLoginTime", status.lastLoginTime);
  SetNumber(L, "lastStatusChangeTime", status.lastStatusChangeTime);

  lua_createtable(L, 0, static_cast<int>(status.campaigns.size()));
  // A campaign whose flag is false is still stored, so a script can tell it from one that is
  // absent, which reads as nil.
  for (const auto& [campaign, member] : status.campaigns) {
    PushKey(L, campaign);
    lua_pushboolean(L, member);
    lua_rawset(L, -3);
  }
  lua_setfield(L, -2, "campaigns");

  lua_createtable(L, 0, static_cast<int>(status.addresses.size()));
  for (const auto& [type, address] : status.addresses) {
    PushKey(L, type);
    lua_createtable(L, 0, 3);
    SetText(L, "resourceAddress", address.resourceAddress);
    SetText(L, "address", address.address);
    SetFlag(L, "active", address.active);
    lua_rawset(L, -3);
  }
  lua_setfield(L, -2, "addresses");

  // Reserves room for the vector's size, though repeated ids share one entry: i1, i1, i2 reserves
  // 3 and ends with 2.
  lua_createtable(L, 0, static_cast<int>(status.interactions.size()));
  for (const CAssignedInteraction& interaction : status.interactions) {
    PushKey(L, interaction.interactionID);
    lua_createtable(L, 0, 5);
    SetText(L, "type", interaction.interactionType);
    SetNumber(L, "assignmentTime", interaction.assignmentTime);
    SetText(L, "address", interaction.address);
    SetText(L, "campaign", interaction.campaign);
    SetFlag(L, "inWrapup", interaction.inWrapup);
    lua_rawset(L, -3);
  }
  lua_setfield(L, -2, "interactions");
}

}  // namespace

void PushAgentsStatusResponse(lua_State* L, const std::vector<CAgentStatus>& statuses) {
  lua_createtable(L, 0, static_cast<int>(statuses.size()));
  // One buffer serves the whole loop; assign overwrites the previous key, so ann and north give
  // ann@north.
  std::string key;
  for (const CAgentStatus& status : statuses) {
    key.assign(status.agent).append(1, '@').append(status.VCC);
    PushKey(L, key);
    PushStatus(L, status);
    lua_rawset(L, -3);
  }
}

void PushWaitingSummary(lua_State* L, const std::map<std::string, CWaitingRequestSummaryData>& summary) {
  lua_createtable(L, 0, static_cast<int>(summary.size()));
  for (const auto& [key, data] : summary) {
    PushKey(L, key);
    lua_createtable(L, 0, 3);
    lua_pushinteger(L, data.queued);
    lua_setfield(L, -2, "queued");
    SetNumber(L, "oldestRequest", data.oldestRequest);
    lua_createtable(L, 0, static_cast<int>(data.queuedByType.size()));
    for (const auto& [type, queued] : data.queuedByType) {
      PushKey(L, type);
      lua_createtable(L, 0, 2);
      lua_pushinteger(L, queued);
      lua_setfield(L, -2, "queued");
      // A type without an oldest entry is reported as 0: MAIL with 2 queued and no such entry
      // gives {queued = 2, oldestRequest = 0}.
      auto oldest = data.oldestRequestByType.find(type);
      SetNumber(L, "oldestRequest", oldest == data.oldestRequestByType.end() ? 0 : oldest->second);
      lua_rawset(L, -3);
    }
    lua_setfield(L, -2, "byType");
    lua_rawset(L, -3);
  }
}

void PushAgentsToPass(lua_State* L, const std::vector<std::pair<int, std::string>>& agents) {
  lua_createtable(L, static_cast<int>(agents.size()), 0);
  for (size_t i = 0; i < agents.size(); ++i) {
    lua_createtable(L, 0, 2);
    SetText(L, "agent", agents[i].second);
    lua_pushinteger(L, agents[i].first);
    lua_setfield(L, -2, "available");
    // Lua lists start at 1, so agents[0] becomes element 1.
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
}

}  // namespace NDeskhand
