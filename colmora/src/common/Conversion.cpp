/*
 * Converts Lua arguments to the byte strings and fixed-width integers used with Cassandra, and
 * bytes back to 64-bit integers, raising ColmoraException for numbers that do not convert.
 */
#include "Conversion.h"

#include "ColmoraException.h"

#include <libcassandra/util.h>
#include <luagate.h>

#include <optional>

namespace Colmora {

std::string BytesAt(lua_State* L, int position) { return LuaGate::checkstdstring(L, position); }

std::string CastLuaType(lua_State* L, int position) {
  // Looks at the actual Lua type, so the string "5" stays a single byte while the number 5 is
  // serialized as a 64-bit integer.
  if (lua_type(L, position) == LUA_TNUMBER) return libcassandra::serializeLong(ToInt64(lua_tonumber(L, position)));
  return BytesAt(L, position);
}

int64_t ToInt64(lua_Number value) {
  const std::optional<int64_t> whole = LuaGate::tointeger<int64_t>(value);
  if (!whole) throw ColmoraException("number out of the 64-bit integer range");
  return *whole;
}

int32_t ToInt32(lua_Number value) {
  const std::optional<int32_t> whole = LuaGate::tointeger<int32_t>(value);
  if (!whole) throw ColmoraException("number out of the 32-bit integer range");
  return *whole;
}

int32_t ToClampedInt32(lua_Number value) {
  const std::optional<int32_t> whole = LuaGate::toclampedinteger<int32_t>(value);
  if (!whole) throw ColmoraException("NaN cannot be used as a count");
  return *whole;
}

int64_t stringToInt64(const std::string& bytes) { return libcassandra::deserializeLong(bytes); }

}  // namespace Colmora
