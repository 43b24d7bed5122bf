/*
 * Picks the text form by Lua type and writes the caller's string only when it returns true, so a
 * nil or table leaves the earlier text in place.
 */
#include "LuaStringValue.h"

#include <cmath>
#include <cstdio>

bool LuaStringValue(lua_State* L, int index, std::string& text) {
  switch (lua_type(L, index)) {
    case LUA_TBOOLEAN:
      text = lua_toboolean(L, index) ? "1" : "2";
      return true;
    case LUA_TNUMBER: {
      const lua_Number number = lua_tonumber(L, index);
      char buffer[64];
      // The bound keeps the cast within long long: 1e18 prints as digits, 1e19 goes through
      // LUA_NUMBER_FMT.
      if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 9.2e18)
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(number));
      else
        std::snprintf(buffer, sizeof buffer, LUA_NUMBER_FMT, number);
      text = buffer;
      return true;
    }
    case LUA_TSTRING: {
      size_t length = 0;
      const char* bytes = lua_tolstring(L, index, &length);
      text.assign(bytes, length);
      return true;
    }
    default:
      return false;
  }
}
