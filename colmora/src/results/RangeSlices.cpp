/*
 * Walks the rows of a Cassandra key range from Lua. Iterator returns the three values a generic
 * for expects: a step function, a state userdata and a nil start value. Lua then calls the step
 * function with the state until it gives nil; each step takes the row at current, moves on and
 * pushes the key and a table of columns. The position lives in the state and not in the object, so
 * the step function ignores the previous key that Lua passes along.
 */
#include "RangeSlices.h"

#include "Column.h"
#include "SuperColumn.h"

#include <libcassandra/util.h>

namespace Colmora {

namespace {

// The two keys must differ: the state structs have different layouts, and the metatable is what
// tells them apart.
const char range_slices_iterator_metatable_key[] = "ColmoraRangeSlicesIterationStateMetatable4b7e1d9a3c6f2e8a05d";
const char super_range_slices_iterator_metatable_key[] =
    "ColmoraSuperRangeSlicesIterationStateMetatable9c2f5a8e1b7d40";

int DoNothing(lua_State*) { return 0; }

// A new iteration state of type State on top of the stack: its metatable is
// the one kept under `key` (made at first use), and its environment table
// holds the object at position 1, which keeps the object's rows alive for as
// long as the walk may read them.
template <class State>
State* NewIterationState(lua_State* L, const char* key) {
  // This is raw memory, so the caller must fill the state in before a step reads it. State must be
  // plain data, because no destructor is run when Lua frees it.
  State* state = static_cast<State*>(lua_newuserdata(L, sizeof(State)));
  lua_getfield(L, LUA_REGISTRYINDEX, key);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    luaL_newmetatable(L, key);
    lua_pushcfunction(L, DoNothing);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  lua_createtable(L, 1, 0);
  // Position 1 is the object Iterator was called on, so it must still be there when this runs.
  lua_pushvalue(L, 1);
  lua_rawseti(L, -2, 1);
  lua_setfenv(L, -2);
  return state;
}

// The state at position 1. Only states made by NewIterationState pass: any
// other userdata read as a state would send the walk through foreign memory.
template <class State>
State* CheckIterationState(lua_State* L, const char* key, const char* name) {
  LuaGate::checktype(L, 1, LUA_TUSERDATA);
  bool matches = false;
  if (lua_getmetatable(L, 1)) {
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    // Compares the two tables by identity, without calling a metamethod. If no state of this kind
    // was made yet, the registry gives nil, which equals no metatable.
    matches = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
  }
  if (!matches) LuaGate::typerror(L, 1, name);
  return static_cast<State*>(lua_touserdata(L, 1));
}

}  // namespace

const char RangeSlices::className[] = "RangeSlices";
const RangeSlices::RegType RangeSlices::methods[] = {{"Iterator", &RangeSlices::Iterator}, {nullptr, nullptr}};
const RangeSlices::RegType RangeSlices::getters[] = {{nullptr, nullptr}};
const RangeSlices::RegType RangeSlices::setters[] = {{nullptr, nullptr}};

int RangeSlices::Iterator(lua_State* L) {
  lua_pushcfunction(L, cassandra_range_slices_iterate);
  auto* state = NewIterationState<RangeSlicesIterator>(L, range_slices_iterator_metatable_key);
  *state = RangeSlicesIterator{this, m_number_keys, 0, m_data.size()};
  lua_pushnil(L);
  return 3;
}

int RangeSlices::cassandra_range_slices_iterate(lua_State* L) {
  // Lua calls this function directly and not through the methods table, so it enters the guard
  // itself.
  return LuaGate::CallGuarded(L, [L] {
    auto* state = CheckIterationState<RangeSlicesIterator>(L, range_slices_iterator_metatable_key,
                                                           "RangeSlices iteration state");
    // current stays at end after the last row, so a further call gives nil again.
    if (state->current >= state->end) {
      lua_pushnil(L);
      return 1;
    }
    const auto& row = state->slices->m_data[state->current++];
    if (state->m_number_keys)
      lua_pushnumber(L, static_cast<lua_Number>(libcassandra::deserializeLong(row.first)));
    else
      lua_pushlstring(L, row.first.data(), row.first.size());
    // The row is const, which selects the copying overload and leaves the rows whole for other
    // walks.
    PushColumnsInStack(L, row.second);
    return 2;
  });
}

const char SuperRangeSlices::className[] = "SuperRangeSlices";
const SuperRangeSlices::RegType SuperRangeSlices::methods[] = {{"Iterator", &SuperRangeSlices::Iterator},
                                                               {nullptr, nullptr}};
const SuperRangeSlices::RegType SuperRangeSlices::getters[] = {{nullptr, nullptr}};
const SuperRangeSlices::RegType SuperRangeSlices::setters[] = {{nullptr, nullptr}};

int SuperRangeSlices::Iterator(lua_State* L) {
  lua_pushcfunction(L, cassandra_super_range_slices_iterate);
  auto* state = NewIterationState<SuperRangeSlicesIterator>(L, super_range_slices_iterator_metatable_key);
  *state = SuperRangeSlicesIterator{this, 0, m_data.size()};
  lua_pushnil(L);
  return 3;
}

int SuperRangeSlices::cassandra_super_range_slices_iterate(lua_State* L) {
  return LuaGate::CallGuarded(L, [L] {
    // A state made by RangeSlices carries the other metatable and does not pass here.
    auto* state = CheckIterationState<SuperRangeSlicesIterator>(L, super_range_slices_iterator_metatable_key,
                                                                "SuperRangeSlices iteration state");
    if (state->current >= state->end) {
      lua_pushnil(L);
      return 1;
    }
    const auto& row = state->slices->m_data[state->current++];
    lua_pushlstring(L, row.first.data(), row.first.size());
    PushSuperColumnsInStack(L, row.second);
    return 2;
  });
}

}  // namespace Colmora
