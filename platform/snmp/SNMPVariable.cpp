/*
 * Copies one net-snmp variable into a value of its own. The type code picks the member of the val
 * union to read, and the result is kept as number, text or identifier; forms the type does not use
 * stay 0 or empty.
 */
#include "SNMPVariable.h"

#include <net-snmp/net-snmp-includes.h>

namespace NSNMP {

CSNMPVariable::CSNMPVariable(const netsnmp_variable_list& variable) : m_type(variable.type) {
  switch (variable.type) {
    case ASN_BOOLEAN:
    case ASN_INTEGER:
      // Sign-extended to 64 bits, so -1 is kept as 0xffffffffffffffff and ToInt64 gives -1 again.
      m_integer = static_cast<uint64_t>(static_cast<int64_t>(*variable.val.integer));
      break;
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
      // Keeps the low 32 bits where long is wider: a sign-extended 0xffffffffffffffff becomes
      // 4294967295.
      m_integer = static_cast<u_long>(*variable.val.integer) & 0xffffffffUL;
      break;
    case ASN_COUNTER64:
      m_integer = (static_cast<uint64_t>(variable.val.counter64->high & 0xffffffffUL) << 32) |
                  (variable.val.counter64->low & 0xffffffffUL);
      break;
    case ASN_OCTET_STR:
    case ASN_OPAQUE:
      m_text.assign(reinterpret_cast<const char*>(variable.val.string), variable.val_len);
      break;
    case ASN_IPADDRESS:
      // Any other length leaves the text empty.
      if (variable.val_len == 4) {
        const u_char* bytes = variable.val.string;
        m_text = std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
                 std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
      }
      break;
    case ASN_OBJECT_ID:
      // val_len counts bytes, so 72 bytes of 8-byte oids are 9 sub-identifiers.
      m_oid.assign(variable.val.objid, variable.val.objid + variable.val_len / sizeof(oid));
      break;
    default:
      break;
  }
}

}  // namespace NSNMP
