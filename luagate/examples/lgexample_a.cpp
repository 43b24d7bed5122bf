// Example module "lgexample_a": the class "Account" in its own module table.

#include "lgExampleAccount.h"

static int OpenModule(lua_State* L) { return OpenExampleModule(L, "lgexample_a"); }

LUAGATE_MODULE_ENTRY luaopen_lgexample_a(lua_State* L) { return LuaGate::Guarded<OpenModule>(L); }
