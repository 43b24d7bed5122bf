// A private snmpd as AgentX master (CSnmpMaster) as a process of its own, for
// a subagent run from a shell, as the mibpost page's example is; kUsage
// (printed by --help) says what it writes and how to stop it.
#include "SnmpMaster.h"
#include "testing/ProgramUsage.h"

#include <exception>
#include <iostream>
#include <string>

namespace {

const char* const kUsage = R"(usage: snmp_agentx_master
Starts snmpd (package snmpd) as an AgentX master, and snmptrapd as its trap
sink, in a new temporary directory DIR:
  DIR/snmpd.conf     master agentx
                     agentXSocket unix:DIR/agentx
                     agentXTimeout 60
                     agentaddress udp:127.0.0.1:<port>
                     rocommunity public 127.0.0.1
                     dontLogTCPWrappersConnects yes
                     trap2sink udp:127.0.0.1:<trap port> public
  DIR/snmptrapd.conf disableAuthorization yes
  DIR/mibpost.conf   agentXSocket unix:DIR/agentx
                     agentXPingInterval 1
  DIR/snmp.conf      mibs :
Managers ask 127.0.0.1:<port> (SNMPv2c, community "public"); a subagent finds
the master through DIR as its net-snmp configuration path. Prints the line
  export SNMPCONFPATH=DIR SNMP_PERSISTENT_DIR=DIR SNMP_MASTER=127.0.0.1:<port>
then serves until a line on stdin (or its end), stops both daemons and
removes DIR. Keep stdin open (for example `cat | snmp_agentx_master`, and
Ctrl-D to stop).

Options:
  -h, --help   this text
)";

}  // namespace

int main(int argc, char** argv) {
  CheckProgramOptions(argc, argv, kUsage);
  if (argc != 1) ExitWithUsage(kUsage);
  try {
    CSnmpMaster master;
    std::cout << "export SNMPCONFPATH=" << master.Dir() << " SNMP_PERSISTENT_DIR=" << master.Dir()
              << " SNMP_MASTER=" << master.Peer().substr(4) << std::endl;
    std::string line;
    std::getline(std::cin, line);
  } catch (const std::exception& e) {
    std::cerr << "snmp_agentx_master: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
