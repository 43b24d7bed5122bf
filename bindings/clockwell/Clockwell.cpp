/*
 * Implements the methods of the Lua class "Clockwell". The constructor fetches the shared client
 * of the cluster named at position 1; the methods find the object at 1 and their own arguments
 * from 2 on. Only the GetTime pair and AddKnownServer touch the client, while the conversions work
 * on their arguments alone. Both zone methods end in PushInZone.
 */
#include "Clockwell.h"

#include "ClockwellClients.h"
#include "LuaJSON.h"
#include "TimeTexts.h"
#include "TimeZone.h"

#include <string>

namespace {

// Pushed with its length, so the text needs no terminating zero.
void PushText(lua_State* L, const std::string& text) { lua_pushlstring(L, text.data(), text.size()); }

double TimeOfText(lua_State* L, int index) {
  return GlobalTime::TimeDoubleFromString(LuaGate::checkstring(L, index));
}

}  // namespace

const char CClockwell::className[] = "Clockwell";

const CClockwell::RegType CClockwell::methods[] = {
    {"GetTime", &CClockwell::GetTime},
    {"GetHumanReadableTime", &CClockwell::GetHumanReadableTime},
    {"GetHumanReadableTimeFromDouble", &CClockwell::GetHumanReadableTimeFromDouble},
    {"GetTimeDoubleFromString", &CClockwell::GetTimeDoubleFromString},
    {"GetTimeToDifferentTimeZoneFromDouble", &CClockwell::GetTimeToDifferentTimeZoneFromDouble},
    {"GetTimeToDifferentTimeZoneFromString", &CClockwell::GetTimeToDifferentTimeZoneFromString},
    {"AddKnownServer", &CClockwell::AddKnownServer},
    {nullptr, nullptr}};
// The class has no properties, so both tables hold just their end row.
const CClockwell::RegType CClockwell::getters[] = {{nullptr, nullptr}};
const CClockwell::RegType CClockwell::setters[] = {{nullptr, nullptr}};

// The cluster id travels with its length to the time servers, so ids that
// differ after a zero byte are other clusters.
CClockwell::CClockwell(lua_State* L) : m_client(Clockwell::ClientFor(LuaGate::checkstdstring(L, 1))) {}

int CClockwell::GetTime(lua_State* L) {
  lua_pushnumber(L, m_client->GetUTCTime());
  return 1;
}

int CClockwell::GetHumanReadableTime(lua_State* L) {
  PushText(L, GlobalTime::HumanReadable(m_client->GetUTCTime()));
  return 1;
}

int CClockwell::GetHumanReadableTimeFromDouble(lua_State* L) {
  PushText(L, GlobalTime::HumanReadable(LuaGate::checknumber(L, 2)));
  return 1;
}

int CClockwell::GetTimeDoubleFromString(lua_State* L) {
  lua_pushnumber(L, TimeOfText(L, 2));
  return 1;
}

int CClockwell::GetTimeToDifferentTimeZoneFromDouble(lua_State* L) {
  return PushInZone(L, LuaGate::checknumber(L, 2));
}

// An unreadable text raises as GetTimeDoubleFromString does: there is no time
// to give back unchanged.
int CClockwell::GetTimeToDifferentTimeZoneFromString(lua_State* L) {
  // Both argument types are checked before the text is parsed: a call with an unreadable text and
  // no zone table is refused for the table. PushInZone checks the table again because its other
  // caller does not.
  LuaGate::checkstring(L, 2);
  LuaGate::checktype(L, 3, LUA_TTABLE);
  return PushInZone(L, TimeOfText(L, 2));
}

int CClockwell::PushInZone(lua_State* L, double t) {
  LuaGate::checktype(L, 3, LUA_TTABLE);
  // A zone table that converts but cannot be read as a zone gives t back unchanged, as MoveToZone
  // catches that failure.
  lua_pushnumber(L, Clockwell::MoveToZone(t, LuaTable2JSON(L, 3)));
  return 1;
}

int CClockwell::AddKnownServer(lua_State* L) {
  const char* ip = LuaGate::checkstring(L, 2);
  const int port = LuaGate::checkinteger<int>(L, 3);
  m_client->AddNewTimeServer(ip, port);
  return 0;
}
