// Any text through the tree path (StaticParse + JSON2LuaTable, LuaTable2JSON
// + Stringify) and through the direct path (JSONText2LuaTable,
// LuaTable2JSONText): both must give the same Lua value and the same text,
// or the same parse error.
#include "LuaJSON.h"

#include "testing/SameLuaValue.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Stack: 1 the parsed value as light userdata.
int TreeDecode(lua_State* L) {
  JSON2LuaTable(L, *static_cast<const JSONObject*>(lua_touserdata(L, 1)));
  return 1;
}

// Stack: 1 the text as light userdata. Returns the result flag and the
// value or message.
int DirectDecode(lua_State* L) {
  const std::string& text = *static_cast<const std::string*>(lua_touserdata(L, 1));
  lua_pushboolean(L, JSONText2LuaTable(L, text.c_str(), text.size()));
  lua_insert(L, -2);
  return 2;
}

// Stack: 1 a Lua value without cycles or metatables, so no error can be
// raised while the C++ objects here are alive.
int TreeEncode(lua_State* L) {
  const std::string text = LuaTable2JSON(L, 1).Stringify();
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int DirectEncode(lua_State* L) {
  LuaTable2JSONText(L, 1);
  return 1;
}

bool SameString(lua_State* L, int a, int b) { return SameLuaValue(L, a, b) && lua_isstring(L, a); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  JSONObject value;
  std::string parseError;
  try {
    value = JSONObject::StaticParse(text);
  } catch (const JSONObject::ParseError& error) {
    parseError = error.what();
  }

  lua_State* L = luaL_newstate();
  lua_pushcfunction(L, DirectDecode);
  lua_pushlightuserdata(L, const_cast<std::string*>(&text));
  if (lua_pcall(L, 1, 2, 0) != 0) {
    std::abort();
  }
  const bool parsed = lua_toboolean(L, 1) != 0;
  if (!parseError.empty()) {
    if (parsed || parseError != lua_tostring(L, 2)) {
      std::abort();
    }
    lua_close(L);
    return 0;
  }
  if (!parsed) {
    std::abort();
  }
  lua_pushcfunction(L, TreeDecode);
  lua_pushlightuserdata(L, &value);
  if (lua_pcall(L, 1, 1, 0) != 0 || !SameLuaValue(L, 2, 3)) {
    std::abort();
  }
  for (lua_CFunction encode : {TreeEncode, DirectEncode}) {
    lua_pushcfunction(L, encode);
    lua_pushvalue(L, 2);
    if (lua_pcall(L, 1, 1, 0) != 0) {
      std::abort();
    }
  }
  if (!SameString(L, 4, 5)) {
    std::abort();
  }
  lua_close(L);
  return 0;
}
