/*
 * Lets a Lua script step through the components of a composite value with a cursor held in
 * m_reader. The bytes come in through the constructor, which PushNew feeds by way of the Lua
 * stack, and the read methods turn the reader's exception into return values.
 */
#include "Composite.h"

#include "common/Conversion.h"

#include <libcassandra/exceptions.h>

namespace Colmora {

const char CComposite::className[] = "Composite";
const CComposite::RegType CComposite::methods[] = {
    {"GetString", &CComposite::GetString},
    {"GetNumber", &CComposite::GetNumber},
    {"MoveToFirst", &CComposite::MoveToFirst},
    {nullptr, nullptr}};
const CComposite::RegType CComposite::getters[] = {{nullptr, nullptr}};
const CComposite::RegType CComposite::setters[] = {{nullptr, nullptr}};

CComposite::CComposite(lua_State* L) {
  const int top = lua_gettop(L);
  // An empty stack has no argument to read, so it is reported as a missing string at position 1.
  if (top == 0) LuaGate::typerror(L, 1, "string");
  set(BytesAt(L, top));
  lua_pop(L, 1);
}

void CComposite::PushNew(lua_State* L, const std::string& bytes) {
  lua_pushlstring(L, bytes.data(), bytes.size());
  Construct(L, true);
}

int CComposite::GetString(lua_State* L) {
  std::string component;
  try {
    m_reader.read(component);
  } catch (const libcassandra::CompositeException& e) {
    // The nil lets a script tell a failed read from an empty component, which is an empty string
    // and counts as true in Lua.
    lua_pushnil(L);
    lua_pushstring(L, e.what());
    return 2;
  }
  lua_pushlstring(L, component.data(), component.size());
  return 1;
}

int CComposite::GetNumber(lua_State* L) {
  int64_t component = 0;
  try {
    m_reader.read(component);
  } catch (const libcassandra::CompositeException& e) {
    lua_pushnil(L);
    lua_pushstring(L, e.what());
    return 2;
  }
  lua_pushnumber(L, static_cast<lua_Number>(component));
  return 1;
}

int CComposite::MoveToFirst(lua_State* L) {
  m_reader.move_to_first();
  return 0;
}

}  // namespace Colmora
