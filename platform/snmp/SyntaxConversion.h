// Texts given by reporters, converted to the syntax of the MIB object they
// answer for: a number text for the integer types (in range), dotted text for
// an IpAddress, an identifier text for an OBJECT IDENTIFIER, the bytes
// themselves for strings and Opaque. A text that does not fit is unusable.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/types.h>

#include <string>
#include <vector>

namespace NSNMPPoint {

struct CTypedValue {
  u_char asnType;
  std::vector<u_char> bytes;  // the value as snmp_set_var_typed_value takes it
};

// mibType is the MIB node's type (TYPE_INTEGER, TYPE_OCTETSTR, ... of
// net-snmp's parse.h); a type the MIBs do not give is taken as a string.
// False when the text is unusable for it.
bool ConvertText(int mibType, const std::string& text, CTypedValue& value);

}  // namespace NSNMPPoint
