/*
 * Turns a text into the ASN.1 type and raw value bytes of a MIB syntax. ConvertText picks the case
 * by MIB type, parses and range-checks the text, and only then writes the result, so a refused
 * text leaves the caller's value as it was. Numbers go through ReadSigned or ReadUnsigned and then
 * Store, which copies them in host byte order.
 */
#include "SyntaxConversion.h"

#include "SNMPOid.h"

#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace NSNMPPoint {

namespace {

// The size of T becomes the length of the value, so callers first cast to the exact type wanted,
// such as long for an INTEGER.
template <class T>
void Store(const T& number, CTypedValue& value) {
  const u_char* bytes = reinterpret_cast<const u_char*>(&number);
  value.bytes.assign(bytes, bytes + sizeof number);
}

// The whole text as a decimal integer, blanks around it allowed.
bool ReadSigned(const std::string& text, long long& number) {
  // strtoll stops at a NUL, so without this test "5", NUL, "x" would pass as 5.
  if (text.empty() || text.find('\0') != std::string::npos) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it, so a leftover error would refuse a good
  // number.
  errno = 0;
  number = std::strtoll(text.c_str(), &end, 10);
  while (*end == ' ') ++end;
  // end still at the start means no digits were found, as in "abc".
  return errno == 0 && end != text.c_str() && *end == '\0';
}

// A minus sign is refused here because strtoull accepts it and wraps: "-1" would become
// 18446744073709551615, which the Counter64 case has no range check to stop.
bool ReadUnsigned(const std::string& text, unsigned long long& number) {
  if (text.empty() || text.find('\0') != std::string::npos || text.find('-') != std::string::npos)
    return false;
  char* end = nullptr;
  errno = 0;
  number = std::strtoull(text.c_str(), &end, 10);
  while (*end == ' ') ++end;
  return errno == 0 && end != text.c_str() && *end == '\0';
}

}  // namespace

bool ConvertText(int mibType, const std::string& text, CTypedValue& value) {
  switch (mibType) {
    case TYPE_INTEGER:
    case TYPE_INTEGER32: {
      long long number = 0;
      // The range is that of 32 bits even where long is wider: "2147483647" passes, "2147483648"
      // does not.
      if (!ReadSigned(text, number) || number < INT32_MIN || number > INT32_MAX) return false;
      value.asnType = ASN_INTEGER;
      Store(static_cast<long>(number), value);
      return true;
    }
    case TYPE_COUNTER:
    case TYPE_GAUGE:
    case TYPE_UNSIGNED32:
    case TYPE_UINTEGER:
    case TYPE_TIMETICKS: {
      unsigned long long number = 0;
      if (!ReadUnsigned(text, number) || number > UINT32_MAX) return false;
      value.asnType = mibType == TYPE_COUNTER     ? ASN_COUNTER
                      : mibType == TYPE_TIMETICKS ? ASN_TIMETICKS
                                                  : ASN_GAUGE;
      Store(static_cast<u_long>(number), value);
      return true;
    }
    case TYPE_COUNTER64: {
      unsigned long long number = 0;
      if (!ReadUnsigned(text, number)) return false;
      counter64 wide;
      // Each half carries 32 bits: 4294967298 gives high 1 and low 2.
      wide.high = static_cast<u_long>(number >> 32);
      wide.low = static_cast<u_long>(number & 0xffffffffULL);
      value.asnType = ASN_COUNTER64;
      Store(wide, value);
      return true;
    }
    case TYPE_IPADDR: {
      in_addr address;
      if (text.find('\0') != std::string::npos || inet_pton(AF_INET, text.c_str(), &address) != 1)
        return false;
      value.asnType = ASN_IPADDRESS;
      Store(address.s_addr, value);
      return true;
    }
    case TYPE_OBJID: {
      const NSNMP::CSNMPOid id(text.find('\0') == std::string::npos ? text : std::string());
      if (!id.isValid()) return false;
      value.asnType = ASN_OBJECT_ID;
      const u_char* bytes = reinterpret_cast<const u_char*>(id.Ids().data());
      value.bytes.assign(bytes, bytes + id.Ids().size() * sizeof(oid));
      return true;
    }
    case TYPE_OPAQUE:
      value.asnType = ASN_OPAQUE;
      value.bytes.assign(text.begin(), text.end());
      return true;
    // Any text fits here, the empty one and one with NULs included.
    default:
      value.asnType = ASN_OCTET_STR;
      value.bytes.assign(text.begin(), text.end());
      return true;
  }
}

}  // namespace NSNMPPoint
