// Reporter texts converted to every syntax an object can have: a text either
// is refused or gives a value of the syntax's type and size, which reads back
// as the same text where the syntax is numeric.
#include "SNMPSession.h"
#include "SyntaxConversion.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// libFuzzer calls this once before the first input, so the library and the test MIB are set up
// ahead of the first conversion.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  NSNMP::CSNMPSession::InitLibrary("LuaMibscope");
  NSNMP::CSNMPSession::AddMIBDirectory(SNMP_TEST_DIR);
  NSNMP::CSNMPSession::AddMIBModule("LUAMIBSCOPE-TEST-MIB");
  return 0;
}

namespace {

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG, and the fuzzer
// reports the input as a crash.
void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built with the explicit size, so NULs in the input reach the converter.
  const std::string text(reinterpret_cast<const char*>(data), size);
  // TYPE_OTHER and TYPE_NULL have no case of their own in ConvertText and exercise its string
  // default.
  const int syntaxes[] = {TYPE_OBJID,     TYPE_OCTETSTR,  TYPE_INTEGER,  TYPE_IPADDR,   TYPE_COUNTER,
                          TYPE_GAUGE,     TYPE_TIMETICKS, TYPE_OPAQUE,   TYPE_COUNTER64, TYPE_UINTEGER,
                          TYPE_UNSIGNED32, TYPE_INTEGER32, TYPE_OTHER,   TYPE_NULL};
  for (int syntax : syntaxes) {
    NSNMPPoint::CTypedValue value;
    // A refusal is a valid outcome; only accepted texts are checked.
    if (!NSNMPPoint::ConvertText(syntax, text, value)) continue;
    switch (value.asnType) {
      case ASN_INTEGER: {
        Check(value.bytes.size() == sizeof(long));
        long number;
        // Copied out because a byte buffer must not be read through a pointer to long.
        std::memcpy(&number, value.bytes.data(), sizeof number);
        // Parsing the text again stops at trailing blanks, so "42 " has to give 42.
        Check(number >= INT32_MIN && number <= INT32_MAX && std::strtoll(text.c_str(), nullptr, 10) == number);
        break;
      }
      case ASN_COUNTER:
      case ASN_GAUGE:
      case ASN_TIMETICKS: {
        Check(value.bytes.size() == sizeof(u_long));
        u_long number;
        std::memcpy(&number, value.bytes.data(), sizeof number);
        Check(number <= UINT32_MAX && std::strtoull(text.c_str(), nullptr, 10) == number);
        break;
      }
      case ASN_COUNTER64:
        Check(value.bytes.size() == sizeof(counter64));
        break;
      case ASN_IPADDRESS:
        Check(value.bytes.size() == 4);
        break;
      case ASN_OBJECT_ID:
        // An identifier has at least one sub-identifier and no partial one.
        Check(!value.bytes.empty() && value.bytes.size() % sizeof(oid) == 0);
        break;
      // Strings and Opaque must come back byte for byte, with the same length.
      default:
        Check(std::string(value.bytes.begin(), value.bytes.end()) == text);
    }
  }
  return 0;
}
