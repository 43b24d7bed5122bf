// Example module "lgexample_b": the class "Account" in its own module table.

#include "lgExampleAccount.h"

static int OpenModule(lua_State* L) { return OpenExampleModule(L, "lgexample_b"); }

LUAGATE_MODULE_ENTRY luaopen_lgexample_b(lua_State* L) { return LuaGate::Guarded<OpenModule>(L); }
