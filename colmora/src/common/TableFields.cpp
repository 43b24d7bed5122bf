/*
 * Reads several fields in one protected call: PushFields lays out a function, the table and the
 * names, and GetFields turns them into results in the same order. PushValues uses raw access and
 * runs no metamethods, so it works directly on the caller's stack.
 */
#include "TableFields.h"

#include "ColmoraException.h"

#include <luagate.h>

#include <string>

namespace Colmora {

namespace {

// Stack: the table, then the keys. Holds no C++ object, so errors may pass.
int GetFields(lua_State* L) {
  const int top = lua_gettop(L);
  for (int key = 2; key <= top; ++key) {
    lua_pushvalue(L, key);
    lua_gettable(L, 1);
  }
  return top - 1;
}

}  // namespace

void PushFields(lua_State* L, int table, std::initializer_list<const char*> names) {
  // Made absolute before the pushes below shift relative indexes: with five slots in use, -1
  // becomes 5.
  if (table < 0) table = lua_gettop(L) + table + 1;
  const int count = static_cast<int>(names.size());
  LuaGate::checkstack(L, count + 2, "table fields");
  lua_pushcfunction(L, GetFields);
  lua_pushvalue(L, table);
  for (const char* name : names) lua_pushstring(L, name);
  if (lua_pcall(L, count + 1, count, 0) != 0) {
    const char* text = lua_tostring(L, -1);
    // Copied before the pop, after which Lua may free the text.
    std::string message = text ? text : "error object is not a string";
    lua_pop(L, 1);
    throw ColmoraException(message);
  }
}

int PushValues(lua_State* L, int table) {
  if (table < 0) table = lua_gettop(L) + table + 1;
  lua_newtable(L);
  int count = 0;
  // lua_rawseti pops the value and leaves the key, which lua_next needs to go on; -3 is the new
  // array, below key and value.
  lua_pushnil(L);
  while (lua_next(L, table)) lua_rawseti(L, -3, ++count);
  return count;
}

}  // namespace Colmora
