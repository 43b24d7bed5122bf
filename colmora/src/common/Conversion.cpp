#include "Conversion.h"

#include "ColmoraException.h"

#include <libcassandra/util.h>
#include <luagate.h>

#include <cmath>
#include <limits>

namespace Colmora {

std::string BytesAt(lua_State* L, int position) { return LuaGate::checkstdstring(L, position); }

std::string CastLuaType(lua_State* L, int position) {
  if (lua_type(L, position) == LUA_TNUMBER) return libcassandra::serializeLong(ToInt64(lua_tonumber(L, position)));
  return BytesAt(L, position);
}

int64_t ToInt64(lua_Number value) {
  // 2^63 is exact as a double, and no double lies between -2^63 - 1 and -2^63.
  const lua_Number limit = 9223372036854775808.0;
  if (!(value >= -limit && value < limit))  // NaN fails both
    throw ColmoraException("number out of the 64-bit integer range");
  return static_cast<int64_t>(value);
}

int32_t ToInt32(lua_Number value) {
  if (!(value > std::numeric_limits<int32_t>::min() - 1.0 && value < std::numeric_limits<int32_t>::max() + 1.0))
    throw ColmoraException("number out of the 32-bit integer range");
  return static_cast<int32_t>(value);
}

int32_t ToClampedInt32(lua_Number value) {
  if (std::isnan(value)) throw ColmoraException("NaN cannot be used as a count");
  if (value <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

int64_t stringToInt64(const std::string& bytes) { return libcassandra::deserializeLong(bytes); }

}  // namespace Colmora
