// The predicate table of the slice reads. Its fields are read with ordinary
// indexing (metamethods run, under protection: PushFields); the values of
// "column_names" are walked raw.
#include "CassandraConnection.h"

#include "common/ColmoraException.h"
#include "common/Conversion.h"
#include "common/TableFields.h"

namespace Colmora {

namespace cass = org::apache::cassandra;

namespace {

// Pops the bound on top: converted when a string or number, else empty.
std::string PopBound(lua_State* L) {
  const int type = lua_type(L, -1);
  std::string bound = type == LUA_TSTRING || type == LUA_TNUMBER ? CastLuaType(L, lua_gettop(L)) : std::string();
  lua_pop(L, 1);
  return bound;
}

}  // namespace

cass::SlicePredicate CCassandraConnection::ParsePredicate(lua_State* L, int position) {
  const int top = lua_gettop(L);
  cass::SlicePredicate predicate;
  PushFields(L, position, {"column_names"});
  if (lua_istable(L, -1)) {
    const int names = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, names)) {
      // Named after the caller's predicate argument, not the stack slot the name sits in.
      const int type = lua_type(L, -1);
      if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        const std::string message = std::string("string expected in column_names, got ") + lua_typename(L, type);
        LuaGate::argerror(L, position, message.c_str());
      }
      predicate.column_names.push_back(CastLuaType(L, lua_gettop(L)));
      lua_pop(L, 1);
    }
  }
  lua_settop(L, top);
  if (!predicate.column_names.empty()) {
    predicate.__isset.column_names = true;
    return predicate;
  }

  PushFields(L, position, {"slice_range"});
  if (!lua_istable(L, -1))
    throw ColmoraException("column_names and slice_range inside the predicate cannot be both nil");
  PushFields(L, -1, {"start", "finish", "reversed", "count"});
  cass::SliceRange range;
  range.count = lua_isnumber(L, -1) ? ToClampedInt32(lua_tonumber(L, -1)) : 100;
  lua_pop(L, 1);
  range.reversed = lua_type(L, -1) == LUA_TBOOLEAN ? lua_toboolean(L, -1) != 0 : true;
  lua_pop(L, 1);
  range.finish = PopBound(L);
  range.start = PopBound(L);
  lua_settop(L, top);
  predicate.__set_slice_range(range);
  return predicate;
}

}  // namespace Colmora
