#include "SNMPLibrary.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

namespace NSNMP {

namespace {

const char* const kAgentApplication = "mibpost";

bool s_libraryReady = false;  // guarded by MibMutex()
bool s_agentReady = false;    // guarded by MibMutex()

// Settings that must precede init_snmp. Alarms run from the loops of this
// layer, never from SIGALRM: the host process owns its signals.
void PrepareLibrary() {
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_ALARM_DONT_USE_SIG, 1);
  // A MIB that fails to load is the caller's business, not a line on stderr.
  netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_WARNINGS, 0);
}

}  // namespace

std::mutex& MibMutex() {
  static std::mutex s_mibMutex;
  return s_mibMutex;
}

void InitLibrary(const std::string& applicationName) {
  std::lock_guard<std::mutex> lock(MibMutex());
  if (s_libraryReady) return;
  PrepareLibrary();
  init_snmp(applicationName.c_str());
  s_libraryReady = true;
}

void InitAgent() {
  std::lock_guard<std::mutex> lock(MibMutex());
  if (s_agentReady) return;
  netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
  if (s_libraryReady) {
    // The library already read its configuration as a manager: the agent's
    // settings are read now, and the subagent connects to its master when
    // reading ends, as it does at start-up.
    init_agent(kAgentApplication);
    read_configs();
  } else {
    PrepareLibrary();
    init_agent(kAgentApplication);
    init_snmp(kAgentApplication);
    s_libraryReady = true;
  }
  s_agentReady = true;
}

}  // namespace NSNMP
