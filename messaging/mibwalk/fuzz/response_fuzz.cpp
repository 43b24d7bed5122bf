// Any bytes as the PDU of an agent's response: net-snmp reads the BER, and
// every variable of a PDU it accepts is taken as GetValue and GetTree take it
// and pushed to Lua as mibwalk pushes it, its name described through the MIB
// tree. Nothing may crash, leak or read outside the variable.
#include "TestMibInitialize.h"
#include "VariableToLua.h"

#include <SNMPOid.h>
#include <SNMPSession.h>
#include <SNMPVariable.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lua_State* L = luaL_newstate();
  std::vector<u_char> bytes(data, data + size);
  size_t length = bytes.size();
  netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
  if (snmp_pdu_parse(pdu, bytes.data(), &length) == 0) {
    for (netsnmp_variable_list* v = pdu->variables; v; v = v->next_variable) {
      NSNMP::CSNMPOid name(std::vector<oid>(v->name, v->name + v->name_length));
      name.GetDescription();
      CSNMPVariable2LuaVariable(L, NSNMP::CSNMPVariable(*v));
      lua_settop(L, 0);
    }
  }
  snmp_free_pdu(pdu);
  return 0;
}
