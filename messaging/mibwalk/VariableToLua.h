// The Lua value of one SNMP variable, by its type code: boolean; INTEGER,
// TimeTicks, Counter32, Gauge32 and Counter64 as numbers; OCTET STRING as its
// bytes; IpAddress as dotted text; an object identifier as its description;
// nil for NULL, Opaque, the no-such and end-of-view markers and anything else.
#pragma once

#include <SNMPVariable.h>

#include <lua.hpp>

void CSNMPVariable2LuaVariable(lua_State* L, const NSNMP::CSNMPVariable& variable);
