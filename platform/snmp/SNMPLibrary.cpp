#include "SNMPLibrary.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace NSNMP {

std::mutex& MibMutex() {
  static std::mutex s_mibMutex;
  return s_mibMutex;
}

void InitLibrary(const std::string& applicationName) {
  static std::once_flag s_initialised;
  std::call_once(s_initialised, [&applicationName] {
    std::lock_guard<std::mutex> lock(MibMutex());
    // A MIB that fails to load is the caller's business, not a line on stderr.
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_WARNINGS, 0);
    init_snmp(applicationName.c_str());
  });
}

}  // namespace NSNMP
