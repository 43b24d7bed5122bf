// The Lua class "Clockwell": the cluster's time through the process's shared
// client of one cluster id, and conversions between time numbers (seconds
// since 1970-01-01 UTC with milliseconds), time texts and time zones.
//   Clockwell(clusterID)
//   obj:GetTime()                                        -> number
//   obj:GetHumanReadableTime()                           -> "2024-01-31 23:59:59.250"
//   obj:GetHumanReadableTimeFromDouble(t)                -> text
//   obj:GetTimeDoubleFromString(text)                    -> number (an unreadable text raises)
//   obj:GetTimeToDifferentTimeZoneFromDouble(t, zone)    -> number
//   obj:GetTimeToDifferentTimeZoneFromString(text, zone) -> number
//   obj:AddKnownServer(ip, port)                         -> nothing; for every object of the cluster
#pragma once

#include "client.h"

#include <luagate.h>

#include <memory>

class CClockwell : public LuaGate::RawObjectWithProperties<CClockwell> {
public:
  static const char className[];
  static const RegType methods[];
  static const RegType getters[];
  static const RegType setters[];

  explicit CClockwell(lua_State* L);

  int GetTime(lua_State* L);
  int GetHumanReadableTime(lua_State* L);
  int GetHumanReadableTimeFromDouble(lua_State* L);
  int GetTimeDoubleFromString(lua_State* L);
  int GetTimeToDifferentTimeZoneFromDouble(lua_State* L);
  int GetTimeToDifferentTimeZoneFromString(lua_State* L);
  int AddKnownServer(lua_State* L);

private:
  // Time and zone table at 2 and 3; the zone is read last, with no C++ object
  // alive, since reading a Lua table may raise a Lua error.
  int PushInZone(lua_State* L, double t);

  std::shared_ptr<GlobalTime::Client> m_client;
};
