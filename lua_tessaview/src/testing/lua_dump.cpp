/*
 * Writes a Lua value as text by walking tables recursively. Entries are gathered in a sorted map
 * first, because lua_next visits keys in no fixed order and equal tables must give equal texts.
 */
#include "lua_dump.h"

#include <cstdio>
#include <map>

namespace NTessaviewTest {

namespace {

std::string Number(lua_Number value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.14g", static_cast<double>(value));
  return text;
}

}  // namespace

std::string LuaDump(lua_State* L, int index) {
  // Made absolute because the pushes below would shift a relative index: with three values on the
  // stack, -1 becomes 3.
  if (index < 0) index = lua_gettop(L) + index + 1;
  switch (lua_type(L, index)) {
    case LUA_TNIL:
      return "nil";
    case LUA_TBOOLEAN:
      return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNUMBER:
      return Number(lua_tonumber(L, index));
    case LUA_TSTRING: {
      size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      return "\"" + std::string(text, length) + "\"";
    }
    case LUA_TTABLE: {
      // Number keys sort before string keys, each in their own order.
      std::map<std::pair<int, std::string>, std::string> entries;
      lua_pushnil(L);
      while (lua_next(L, index)) {
        std::pair<int, std::string> key;
        // The type is tested first because lua_tostring would turn a number key into a string in
        // place, which confuses lua_next.
        if (lua_type(L, -2) == LUA_TNUMBER) {
          char padded[32];
          // Padded with zeros so that text order follows number order: 2 sorts before 10.
          std::snprintf(padded, sizeof padded, "%020.6f", lua_tonumber(L, -2));
          key = {0, padded};
          entries[key] = "[" + Number(lua_tonumber(L, -2)) + "]=" + LuaDump(L, -1);
        } else {
          key = {1, lua_tostring(L, -2)};
          entries[key] = key.second + "=" + LuaDump(L, -1);
        }
        // Pops the value only; lua_next needs the key to find the next entry.
        lua_pop(L, 1);
      }
      std::string text = "{";
      for (const auto& entry : entries) text += (text.size() > 1 ? "," : "") + entry.second;
      return text + "}";
    }
    default:
      return lua_typename(L, lua_type(L, index));
  }
}

}  // namespace NTessaviewTest
