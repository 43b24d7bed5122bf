// Entry of the Kafka publisher module "streampost": the class
// "KafkaPublisher" and the five result codes as constants.

#include "KafkaPublisher.h"

#include <luagate.h>

namespace {

int KeepLoaded(lua_State*) { return 0; }

int OpenModule(lua_State* L) {
  LuaGate::InitializeBridge(L, "streampost", nullptr);
  KafkaPublisher::Register(L, true);
  const struct {
    const char* name;
    int code;
  } codes[] = {{"OK", Streampost::OK},
               {"TIMEOUT_ERROR", Streampost::TIMEOUT_ERROR},
               {"INIT_ERROR", Streampost::INIT_ERROR},
               {"PUBLISH_ERROR", Streampost::PUBLISH_ERROR},
               {"TOPIC_ERROR", Streampost::TOPIC_ERROR}};
  // The module table is on top of the stack here. Each pass pushes a number above it, and
  // lua_setfield at -2 stores and pops that number, so the table is on top again.
  for (const auto& code : codes) {
    lua_pushinteger(L, code.code);
    lua_setfield(L, -2, code.name);
  }
  lua_newuserdata(L, 0);
  lua_newtable(L);
  // The finalizer is put in before the metatable is attached, because Lua 5.2 and later mark an
  // object for finalization at that moment.
  lua_pushcfunction(L, KeepLoaded);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_setfield(L, -2, "__dummy_userdata");
  return 1;
}

}  // namespace

LUAGATE_MODULE_ENTRY luaopen_streampost(lua_State* L) { return LuaGate::Guarded<OpenModule>(L); }
