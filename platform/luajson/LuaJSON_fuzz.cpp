// Arbitrary bytes through the parser, into a Lua table and back. Checks that
// nothing crashes or leaks, and that a parsed value survives its own text and
// the way through Lua.
#include "LuaJSON.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Stack: 1 the parsed value as light userdata. Holds no C++ object while a
// conversion may raise a Lua error.
int ThroughLua(lua_State* L) {
  const JSONObject* value = static_cast<const JSONObject*>(lua_touserdata(L, 1));
  JSON2LuaTable(L, *value);
  JSONObject back = LuaTable2JSON(L, lua_gettop(L));
  // Lua cannot keep nulls, empty arrays or non-string keys apart, so only a
  // second trip must be exact.
  lua_pop(L, 1);
  JSON2LuaTable(L, back);
  if (LuaTable2JSON(L, lua_gettop(L)) != back) {
    std::abort();
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JSONObject value;
  try {
    value = JSONObject::StaticParse(reinterpret_cast<const char*>(data), size);
  } catch (const JSONObject::ParseError&) {
    return 0;
  }
  if (JSONObject::StaticParse(value.Stringify()) != value ||
      JSONObject::StaticParse(value.Stringify(true)) != value) {
    std::abort();
  }
  lua_State* L = luaL_newstate();
  lua_pushcfunction(L, ThroughLua);
  lua_pushlightuserdata(L, &value);
  if (lua_pcall(L, 1, 0, 0) != 0) {
    std::abort();  // nesting is capped below what the conversion allows
  }
  lua_close(L);
  return 0;
}
