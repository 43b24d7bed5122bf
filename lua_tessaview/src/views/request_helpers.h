// Reading Lua configuration and filter tables without ever leaving C++
// objects behind: the checks throw C++ exceptions, and every read that Lua
// itself may fail (metamethods, indexing a value that is not a table, table
// traversal) runs under ProtectedRead, so the caller raises the Lua error only
// once its own objects are gone.
#pragma once

#include <stdexcept>
#include <string>

#include <lua.hpp>

namespace NTessaview {

// The field's value is left on top of the stack (the caller pops it) when its
// type is `type`; otherwise it is popped and LuaGate::Type_error is thrown
// with "'<field>' must be a '<type>' and not a '<found>'". `table` must be an
// absolute index.
int check_field(lua_State* L, int table, const char* fieldName, int type);
// Whether the field's value has that type; the stack is left as it was.
bool has_field(lua_State* L, int table, const char* fieldName, int type);

// Lua's argument error for the value at `narg`, to be raised by the method
// that reads under ProtectedRead.
class ArgumentFault : public std::runtime_error {
public:
  ArgumentFault(int narg, const std::string& message)
      : std::runtime_error(message), m_narg(narg) {}
  int GetArg() const { return m_narg; }

private:
  int m_narg;
};

// Throws ArgumentFault("<expected> expected, got <type of narg>").
[[noreturn]] void ThrowArgumentFault(lua_State* L, int narg, const char* expected);

namespace detail {
struct ProtectedReadCall {
  void (*run)(lua_State* L, int index, void* reader);
  void* reader;
  bool argumentFault = false;
  int narg = 0;
  bool fault = false;
  std::string text;
};
void RunProtectedRead(lua_State* L, int index, ProtectedReadCall& call);
}  // namespace detail

// Runs reader(L, 2) as a protected Lua call whose argument 2 is the value at
// `index` of the caller's stack. The reader must write
// its results into objects owned by the caller and keep no object with a
// destructor of its own alive across a Lua call. Faults come back as C++
// exceptions (LuaGate::Type_error for argument and field errors, with the
// caller's position; std::runtime_error with Lua's own message otherwise).
template <typename Reader>
void ProtectedRead(lua_State* L, int index, Reader& reader) {
  detail::ProtectedReadCall call;
  call.run = [](lua_State* state, int at, void* r) { (*static_cast<Reader*>(r))(state, at); };
  call.reader = &reader;
  detail::RunProtectedRead(L, index, call);
}

}  // namespace NTessaview
