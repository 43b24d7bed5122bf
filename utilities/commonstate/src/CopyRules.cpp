/*
 * Carries Lua values from one state to another by reading them off one stack and pushing copies on
 * the other. CopyTable walks a table and hands each key to CopyKey and each value to CopyValue,
 * which call CopyTable again for nested tables, so depth is bounded by what the stacks can grow
 * to. Failure travels back up as false, with both stacks left as they were at that moment.
 */
#include "CopyRules.h"

#include "TableProxy.h"

namespace {

const char kGrowDestination[] = "error growing destination stack";
const char kGrowSource[] = "error growing source stack";
const char kUnknown[] = "attempt to copy an unknown value (not even a function, userdata or thread)";

// Keeps only the pointer, so the message must outlive the context; the callers here pass literals
// and static arrays.
bool Refuse(ErrorContext& context, const char* message) {
  context.message = message;
  return false;
}

// CopyTable pushes on the source stack while it walks, which would shift a relative index. With
// five values on the stack, -1 becomes 5; pseudo-indices stay as they are.
int AbsoluteIndex(lua_State* L, int index) {
  return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

}  // namespace

void PushPlainValue(lua_State* from, lua_State* to, int index, int type) {
  switch (type) {
    case LUA_TBOOLEAN:
      lua_pushboolean(to, lua_toboolean(from, index));
      break;
    case LUA_TLIGHTUSERDATA:
      lua_pushlightuserdata(to, lua_touserdata(from, index));
      break;
    // Numbers are kept away from lua_tolstring, which would turn the source value into a string in
    // place and confuse a lua_next that is using it as a key.
    case LUA_TNUMBER:
      lua_pushnumber(to, lua_tonumber(from, index));
      break;
    case LUA_TSTRING: {
      size_t length = 0;
      const char* bytes = lua_tolstring(from, index, &length);
      lua_pushlstring(to, bytes, length);
      break;
    }
    default:
      lua_pushnil(to);
  }
}

bool CopyKey(lua_State* from, lua_State* to, int index, ErrorContext& context) {
  if (!lua_checkstack(to, 1)) return Refuse(context, kGrowDestination);
  const int type = lua_type(from, index);
  if (IsPlainKind(type)) {
    PushPlainValue(from, to, index, type);
    return true;
  }
  // A key cannot fall back to nil as a value does, so functions, userdata and threads fail the
  // whole copy.
  switch (type) {
    case LUA_TTABLE:
      return CopyTable(from, to, AbsoluteIndex(from, index), context);
    case LUA_TFUNCTION:
      return Refuse(context, "attempt to copy a function");
    case LUA_TUSERDATA:
      return Refuse(context, "attempt to copy a userdata");
    case LUA_TTHREAD:
      return Refuse(context, "attempt to copy a thread");
    default:
      return Refuse(context, kUnknown);
  }
}

bool CopyValue(lua_State* from, lua_State* to, int index, ErrorContext& context) {
  if (!lua_checkstack(to, 1)) return Refuse(context, kGrowDestination);
  const int type = lua_type(from, index);
  if (IsPlainKind(type)) {
    PushPlainValue(from, to, index, type);
    return true;
  }
  switch (type) {
    case LUA_TTABLE:
      return CopyTable(from, to, AbsoluteIndex(from, index), context);
    case LUA_TFUNCTION:
    case LUA_TUSERDATA:
    case LUA_TTHREAD:
      // The nil makes CopyTable drop the entry, so a table holding functions still copies without
      // them.
      lua_pushnil(to);
      return true;
    default:
      return Refuse(context, kUnknown);
  }
}

bool CopyProxyValue(Session* session, lua_State* from, lua_State* to, int index, ErrorContext& context) {
  const int type = lua_type(from, index);
  if (type == LUA_TTABLE) {
    MakeTableProxy(session, from, AbsoluteIndex(from, index), to);
    return true;
  }
  if (!IsPlainKind(type)) return false;
  PushPlainValue(from, to, index, type);
  return true;
}

bool CopyTable(lua_State* from, lua_State* to, int index, ErrorContext& context) {
  if (!lua_checkstack(to, 1)) return Refuse(context, kGrowDestination);
  lua_newtable(to);
  if (!lua_checkstack(from, 3)) return Refuse(context, kGrowSource);
  lua_pushnil(from);
  while (lua_next(from, index)) {
    // Key and value sit at value - 1 and value; these absolute indices hold while nested copies
    // push above them.
    const int value = lua_gettop(from);
    if (!CopyKey(from, to, value - 1, context) || !CopyValue(from, to, value, context)) return false;
    // Drops the copied key together with the nil, leaving the new table on top for the next entry.
    if (lua_isnil(to, -1))
      lua_pop(to, 2);
    else
      lua_rawset(to, -3);
    // The key stays on the source stack because lua_next needs it to find the following entry.
    lua_pop(from, 1);
  }
  return true;
}
