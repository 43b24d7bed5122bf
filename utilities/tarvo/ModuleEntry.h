// Entry of module "tarvo.Core": loads counted process-wide, the manager made
// at the first load and deleted at the last unload, and the two functions
// AddTask and CancelTask.
#pragma once

#include <lua.hpp>

namespace Tarvo {

// luaopen_tarvo_Core's body; raises the Lua error itself once its lock is released.
int OpenModule(lua_State* L);

}  // namespace Tarvo
