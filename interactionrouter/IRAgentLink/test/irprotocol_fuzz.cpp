// Any bytes as a greeting and as a router's reply: through the greeting
// reader, the reply reading of the sending core and the result kinds, and
// into a Lua state. Nothing may crash, leak or leave the Lua stack changed.
#include "FuzzLuaState.h"
#include "IRProtocol.h"
#include "LuaValues.h"

#include <lua.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Push(lua_State* L, const JSONObject& value) {
  try {
    IRLink::PushValue(L, value);
  } catch (const IRLink::LuaFault&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  lua_State* L = FuzzLuaState();

  try {
    IRProtocol::ReadGreeting(text);
  } catch (const std::exception&) {
  }

  JSONObject reply;
  try {
    reply = JSONObject::StaticParse(text);
  } catch (const std::exception& e) {
    reply = IRProtocol::MakeInternalError(e.what());
  }
  const bool ok = IRProtocol::IsOK(reply);
  if (ok && reply.GetType() != JSONObject::JST_OBJ) std::abort();
  if (ok && reply.Exists("statuses")) Push(L, JSONObject(reply["statuses"].Stringify(true)));
  Push(L, reply);
  if (lua_gettop(L) > 2) std::abort();
  lua_settop(L, 0);
  // What this input made is freed within it, so that libFuzzer finds no
  // allocations outstanding and spares a leak scan after every input.
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}
