// Reading one filter row table of a Lua filter request.
#include <cstring>

#include "data_filter.h"
#include "request_helpers.h"

namespace NTessaview {

namespace {

// Each reader looks at the field's value on top of the stack; absent and nil
// keep the default.

void ReadInteger(lua_State* L, int32_t& out) {
  if (lua_isnil(L, -1)) return;
  if (!lua_isnumber(L, -1)) ThrowArgumentFault(L, -1, "number");
  out = static_cast<int32_t>(lua_tointeger(L, -1));
}

void ReadNumber(lua_State* L, double& out) {
  if (lua_isnil(L, -1)) return;
  if (!lua_isnumber(L, -1)) ThrowArgumentFault(L, -1, "number");
  out = lua_tonumber(L, -1);
}

void ReadText(lua_State* L, std::string& out) {
  if (lua_isnil(L, -1)) return;
  size_t length = 0;
  const char* text = lua_isstring(L, -1) ? lua_tolstring(L, -1, &length) : nullptr;
  if (!text) ThrowArgumentFault(L, -1, "string");
  out.assign(text, length);
}

void AddText(lua_State* L, std::set<std::string>& out) {
  if (!lua_isstring(L, -1)) ThrowArgumentFault(L, -1, "string");
  size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  out.emplace(text, length);
}

// One string (a set of one) or a table of strings; replaces the set.
void ReadWorkgroups(lua_State* L, std::set<std::string>& out) {
  if (lua_isnil(L, -1)) return;
  out.clear();
  if (!lua_istable(L, -1)) {
    AddText(L, out);
    return;
  }
  const int list = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, list)) {
    AddText(L, out);
    lua_pop(L, 1);
  }
}

// Names compare exactly; anything else sorts by id.
CDataFilter::AgentOrder ReadOrder(lua_State* L) {
  if (lua_isnil(L, -1)) return CDataFilter::AO_NONE;
  if (!lua_isstring(L, -1)) ThrowArgumentFault(L, -1, "string");
  size_t length = 0;
  const char* name = lua_tolstring(L, -1, &length);
  static const struct {
    const char* name;
    CDataFilter::AgentOrder order;
  } kOrders[] = {{"ID", CDataFilter::AO_ID},
                 {"Name", CDataFilter::AO_NAME},
                 {"State", CDataFilter::AO_STATE},
                 {"StateTime", CDataFilter::AO_TIMESTAMP},
                 {"StateAndName", CDataFilter::AO_STATE_AND_NAME},
                 {"InteractionsStateTime", CDataFilter::AO_INTERACTIONS_STATE_TIME},
                 {"InteractionsAssignedTime", CDataFilter::AO_INTERACTIONS_ASSIGNED_TIME}};
  for (const auto& entry : kOrders)
    if (std::strlen(entry.name) == length && std::memcmp(name, entry.name, length) == 0)
      return entry.order;
  return CDataFilter::AO_NONE;
}

}  // namespace

bool CDataFilter::BuildFilterRow(lua_State* L, FilterRow& row) {
  const int table = lua_gettop(L);
  auto field = [L, table](const char* key) { lua_getfield(L, table, key); };

  field("page");
  ReadInteger(L, row.m_agentPage);
  lua_pop(L, 1);
  field("agent");
  ReadText(L, row.m_agent);
  lua_pop(L, 1);
  field("realtimeWindow");
  ReadText(L, row.m_realtimeWindow);
  lua_pop(L, 1);
  field("workgroup");
  ReadWorkgroups(L, row.m_workgroups);
  lua_pop(L, 1);
  field("state");
  ReadText(L, row.m_state);
  lua_pop(L, 1);
  field("order");
  if (!lua_isnil(L, -1)) row.m_order = ReadOrder(L);
  lua_pop(L, 1);
  field("orderDesc");
  row.m_orderDesc = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  field("account");
  ReadText(L, row.m_account);
  lua_pop(L, 1);
  field("attention_level");
  ReadText(L, row.m_attentionLevel);
  lua_pop(L, 1);
  field("interactionsStateFilter");
  ReadText(L, row.m_interactionsState);
  lua_pop(L, 1);
  field("agentStateTimeFilter");
  ReadNumber(L, row.m_stateTime);
  lua_pop(L, 1);
  field("interactionsStateTimeFilter");
  ReadNumber(L, row.m_interactionsStateTime);
  lua_pop(L, 1);
  return true;
}

}  // namespace NTessaview
