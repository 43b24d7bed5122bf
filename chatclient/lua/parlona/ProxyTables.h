// The proxy tables that "User" and "Session" objects hand out for their
// properties and sessions: empty tables whose metatables hold functions bound
// to the object. Lua calls those functions directly, so each runs under the
// boundary.
#pragma once

#include "ParlonaLua.h"

#include <luagate.h>

#include <string>

namespace Parlona {

// Pushes an empty table whose metatable holds the given functions, each bound
// to the object at index 1.
void PushProxy(lua_State* L, const luaL_Reg* functions);

// Pushes what a "__call" hands to a generic for over the JSON object `text`:
// the iterator, the converted table and nil. Gives 3.
int PushJsonPairs(lua_State* L, const std::string& text);

// "__index" of a properties proxy: the property of the chat object that
// `Wrapped` gives of the object bound to it, nil when empty.
template <class Object, auto Wrapped>
int PropertiesIndex(lua_State* L) {
  return LuaGate::CallGuarded(L, [L] {
    Object* self = Object::check(L, lua_upvalueindex(1));
    const char* key = CheckName(L, 2);
    const std::string value = (self->*Wrapped)()->GetProperty(key);
    if (value.empty())
      lua_pushnil(L);
    else
      lua_pushlstring(L, value.data(), value.size());
    return 1;
  });
}

// "__newindex" of a properties proxy: sets the property of that chat object.
template <class Object, auto Wrapped>
int PropertiesNewIndex(lua_State* L) {
  return LuaGate::CallGuarded(L, [L] {
    Object* self = Object::check(L, lua_upvalueindex(1));
    const char* key = CheckName(L, 2);
    const char* value = LuaGate::checkstring(L, 3);
    (self->*Wrapped)()->SetProperty(key, value);
    return 0;
  });
}

}  // namespace Parlona
