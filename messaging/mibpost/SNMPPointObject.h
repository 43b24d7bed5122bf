// The Lua class "SNMPPoint" (full name "mibpost.SNMPPoint"): an agent point
// whose scalar and table objects are answered by Lua functions.
//   local point = mibpost.SNMPPoint({"MY-MIB"}, {myScalar = function() return 42 end},
//                                   {myTable = function() return {{myName = "a"}} end})
//   point:SendTrap("myNotification", {["myScalar.0"] = 42})
// It runs until it is collected; collection answers the requests in flight
// empty and withdraws the objects.
#pragma once

#include <luagate.h>

#include <memory>

namespace Mibpost {

class SNMPPoint : public LuaGate::RawObjectWithProperties<SNMPPoint> {
 public:
  static const char className[];
  static const RegType methods[];
  static const RegType getters[];
  static const RegType setters[];
  static const char* get_full_class_name_T() { return "mibpost.SNMPPoint"; }

  explicit SNMPPoint(lua_State* L);
  virtual ~SNMPPoint();
  static int gc_T(lua_State* L);

  int SendTrap(lua_State* L);

  struct impl;

 private:
  std::shared_ptr<impl> pimpl;
};

}  // namespace Mibpost
