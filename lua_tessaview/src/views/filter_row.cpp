// Reading one filter row table of a Lua filter request.
#include <cstring>
#include <optional>

#include "data_filter.h"
#include "lgTypeChecks.h"
#include "request_helpers.h"

namespace NTessaview {

namespace {

// Each reader looks at the field's value on top of the stack; absent and nil
// keep the default (but clear a flag).

// The page: any negative number means every agent and a page past the last holds none, so
// a number beyond the range means the same as the range's end.
void ReadPage(lua_State* L, int32_t& out) {
  if (lua_isnil(L, -1)) return;
  if (!lua_isnumber(L, -1)) ThrowArgumentFault(L, -1, "number");
  const lua_Number page = lua_tonumber(L, -1);
  const std::optional<int32_t> clamped = LuaGate::toclampedinteger<int32_t>(page);
  if (!clamped) throw ArgumentFault(-1, LuaGate::rangemessage<int32_t>(page));
  out = *clamped;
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
void ReadOrder(lua_State* L, CDataFilter::AgentOrder& out) {
  if (lua_isnil(L, -1)) return;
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
  for (const auto& entry : kOrders) {
    if (std::strlen(entry.name) == length && std::memcmp(name, entry.name, length) == 0) {
      out = entry.order;
      return;
    }
  }
  out = CDataFilter::AO_NONE;
}

// True unless nil or false.
void ReadFlag(lua_State* L, bool& out) { out = lua_toboolean(L, -1) != 0; }

// Reads field `key` of the table at `table` into `out` with `reader`.
template <class T>
void ReadField(lua_State* L, int table, const char* key, void (*reader)(lua_State*, T&), T& out) {
  lua_getfield(L, table, key);
  reader(L, out);
  lua_pop(L, 1);
}

}  // namespace

bool CDataFilter::BuildFilterRow(lua_State* L, FilterRow& row) {
  const int table = lua_gettop(L);
  ReadField(L, table, "page", ReadPage, row.m_agentPage);
  ReadField(L, table, "agent", ReadText, row.m_agent);
  ReadField(L, table, "realtimeWindow", ReadText, row.m_realtimeWindow);
  ReadField(L, table, "workgroup", ReadWorkgroups, row.m_workgroups);
  ReadField(L, table, "state", ReadText, row.m_state);
  ReadField(L, table, "order", ReadOrder, row.m_order);
  ReadField(L, table, "orderDesc", ReadFlag, row.m_orderDesc);
  ReadField(L, table, "account", ReadText, row.m_account);
  ReadField(L, table, "attention_level", ReadText, row.m_attentionLevel);
  ReadField(L, table, "interactionsStateFilter", ReadText, row.m_interactionsState);
  ReadField(L, table, "agentStateTimeFilter", ReadNumber, row.m_stateTime);
  ReadField(L, table, "interactionsStateTimeFilter", ReadNumber, row.m_interactionsStateTime);
  return true;
}

}  // namespace NTessaview
