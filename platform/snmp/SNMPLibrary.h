// The process-wide side of net-snmp, shared by every module that uses it.
//
// net-snmp is not thread-safe: it keeps one MIB tree and one configuration for
// the whole process. This layer is a shared library so that every module loaded
// into a process sees the same initialisation and the same MIB lock:
//   - InitLibrary(name) runs init_snmp once per process, whoever asks first;
//   - InitAgent() makes the process an AgentX subagent as well, once, on the
//     agent thread (SNMPPoint.h); it reads "mibpost.conf" from net-snmp's
//     configuration path (SNMPCONFPATH) for the master's socket, before or
//     after InitLibrary;
//   - every call that reads or changes the MIB tree (parsing or printing an
//     object identifier, loading MIBs) holds MibMutex().
#pragma once

#include <mutex>
#include <string>

namespace NSNMP {

void InitLibrary(const std::string& applicationName);
void InitAgent();

std::mutex& MibMutex();

}  // namespace NSNMP
