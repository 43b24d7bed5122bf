// The Lua class "Composite": a cursor over the components of a composite
// value (Cassandra's CompositeType). Each GetString or GetNumber takes the next
// component; MoveToFirst goes back to the first. Reads past the end or of the
// wrong kind give nil and the reader's message, never an error.
#pragma once

#include <libcassandra/composite.h>
#include <luagate.h>

#include <string>

namespace Colmora {

class CComposite : public LuaGate::RawObjectWithProperties<CComposite, false> {
public:
  static const char className[];
  static const RegType methods[];
  static const RegType getters[];
  static const RegType setters[];

  // Reads the value on top of the stack (the last argument: a string, or a
  // number taken as its text) and pops it.
  explicit CComposite(lua_State* L);

  void set(const std::string& bytes) { m_reader.set(bytes); }

  // Pushes a new collectable "Composite" over the bytes.
  static void PushNew(lua_State* L, const std::string& bytes);

  int GetString(lua_State* L);
  int GetNumber(lua_State* L);
  int MoveToFirst(lua_State* L);

private:
  libcassandra::CompositeReader m_reader;
};

}  // namespace Colmora
