/*
 * Pushes the interactions into a fresh Lua state and reads one nested field back, as these figures
 * are reached through Lua tables.
 */
#include "realtime_test_support.h"

#include <lua.hpp>

#include "lua_dump.h"

namespace NTessaviewTest {

double InteractionsField(const CCampaign::CInteractions& interactions, const std::string& direction,
                         const std::string& field, const std::string& workgroup) {
  LuaState L;
  std::set<std::string> workgroups;
  if (!workgroup.empty()) workgroups.insert(workgroup);
  interactions.PushOnStack(L, CTimeZone(), workgroups);
  lua_getfield(L, -1, direction.c_str());
  lua_getfield(L, -1, field.c_str());
  // A field that is absent or not numeric gives -1, which keeps it apart from a count of 0.
  const double value = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -1;
  lua_pop(L, 3);
  return value;
}

}  // namespace NTessaviewTest
