// One value read from an agent: its ASN.1 type code and the value in the forms
// callers convert it to. Codes as on the wire: 1 boolean, 2 INTEGER, 4 OCTET
// STRING, 5 NULL, 6 OBJECT IDENTIFIER, 64 IpAddress, 65 Counter32, 66 Gauge32,
// 67 TimeTicks, 68 Opaque, 70 Counter64, 128 to 130 the no-such and
// end-of-view markers.
#pragma once

#include "SNMPOid.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/types.h>

#include <cstdint>
#include <string>

namespace NSNMP {

class CSNMPVariable {
 public:
  explicit CSNMPVariable(const netsnmp_variable_list& variable);

  int GetType() const { return m_type; }
  bool ToBool() const { return m_integer != 0; }
  // INTEGER, TimeTicks and the 32-bit unsigned types; Counter64 as its bits.
  int64_t ToInt64() const { return static_cast<int64_t>(m_integer); }
  uint64_t ToUInt64() const { return m_integer; }
  // The bytes of an OCTET STRING or Opaque; an IpAddress in dotted form.
  const std::string& ToString() const { return m_text; }
  CSNMPOid ToOid() const { return CSNMPOid(m_oid); }
  // The bytes the value holds beyond its own record.
  size_t Size() const { return m_text.size() + m_oid.size() * sizeof(oid); }

 private:
  int m_type;
  uint64_t m_integer = 0;
  std::string m_text;
  std::vector<oid> m_oid;
};

}  // namespace NSNMP
