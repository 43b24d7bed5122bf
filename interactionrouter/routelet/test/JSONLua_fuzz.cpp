// Arbitrary bytes as JSON, through the harness's conversion into Lua and
// back: nothing may crash or leak, and a value that came back once must come
// back unchanged the second time (Lua cannot keep nulls or empty arrays
// apart from holes and objects, so only the second trip must be exact).
#include "JSONLua.h"

#include "lgGuard.h"

#include <cstdint>
#include <cstdlib>

namespace {

int ThroughLua(lua_State* L) {
  return LuaGate::CallGuarded(L, [L] {
    const JSONObject& value = *static_cast<const JSONObject*>(lua_touserdata(L, 1));
    Routelet::JSON2LuaTable(L, value);
    JSONObject back = Routelet::LuaTable2JSON(L, -1);
    lua_pop(L, 1);
    Routelet::JSON2LuaTable(L, back);
    if (Routelet::LuaTable2JSON(L, -1) != back) std::abort();
    return 0;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JSONObject value;
  try {
    value = JSONObject::StaticParse(reinterpret_cast<const char*>(data), size);
  } catch (const JSONObject::ParseError&) {
    return 0;
  }
  lua_State* L = luaL_newstate();
  lua_pushcfunction(L, ThroughLua);
  lua_pushlightuserdata(L, &value);
  lua_pcall(L, 1, 0, 0);  // deep nesting may end in a stack error: that is allowed
  lua_close(L);
  return 0;
}
