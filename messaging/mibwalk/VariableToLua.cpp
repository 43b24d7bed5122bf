/*
 * Pushes exactly one Lua value for one SNMP variable, picked by its ASN.1 type code, so callers
 * can count on the stack growing by one whatever the type.
 */
#include "VariableToLua.h"

#include <net-snmp/net-snmp-includes.h>

void CSNMPVariable2LuaVariable(lua_State* L, const NSNMP::CSNMPVariable& variable) {
  switch (variable.GetType()) {
    case ASN_BOOLEAN:
      lua_pushboolean(L, variable.ToBool());
      break;
    case ASN_INTEGER:
    case ASN_TIMETICKS:
    case ASN_COUNTER:
    case ASN_GAUGE:
      lua_pushnumber(L, static_cast<lua_Number>(variable.ToInt64()));
      break;
    // Read unsigned, as a Counter64 can pass the signed 64-bit range; with Lua's usual double,
    // values above 2^53 may be rounded.
    case ASN_COUNTER64:
      lua_pushnumber(L, static_cast<lua_Number>(variable.ToUInt64()));
      break;
    case ASN_OCTET_STR:
    case ASN_IPADDRESS: {
      const std::string& text = variable.ToString();
      lua_pushlstring(L, text.data(), text.size());
      break;
    }
    case ASN_OBJECT_ID: {
      const std::string description = variable.ToOid().GetDescription();
      lua_pushlstring(L, description.data(), description.size());
      break;
    }
    default:
      lua_pushnil(L);
      break;
  }
}
