#include "SnmpMaster.h"

#include "testing/FreeLoopbackPort.h"
#include "testing/WaitUntil.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string Run(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t read = 0;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
    pclose(pipe);
  }
  return output;
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
}

std::string Read(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool WaitForFile(const std::string& path) {
  return WaitUntil([&] { return access(path.c_str(), F_OK) == 0; });
}

// Waits for the daemon to go: snmpd writes its persistent state into the
// directory as it exits, which would outlive a removal made before.
void Kill(const std::string& pidFile) {
  const int pid = std::atoi(Read(pidFile).c_str());
  if (pid > 0 && kill(pid, SIGTERM) == 0) WaitUntil([pid] { return kill(pid, 0) != 0; });
}

}  // namespace

CSnmpMaster::CSnmpMaster(const std::string& extraConfig) {
  char pattern[] = "/tmp/mibpost-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("no temporary directory");
  m_dir = pattern;
  m_port = FreeLoopbackPort();
  const int trapPort = FreeLoopbackPort();
  const std::string socket = m_dir + "/agentx";
  // The subagent's side: net-snmp's configuration path of this process (and
  // of the snmp tools it runs) is the temporary directory.
  Write(m_dir + "/snmp.conf", "mibs :\n");
  Write(m_dir + "/mibpost.conf", "agentXSocket unix:" + socket + "\nagentXPingInterval 1\n");
  // agentXTimeout outlasts the 10 s a reporter may take, and a subagent that
  // a loaded machine slows.
  Write(m_dir + "/snmpd.conf", "master agentx\nagentXSocket unix:" + socket + "\nagentXTimeout 60\n" +
                                   "agentaddress udp:127.0.0.1:" + std::to_string(m_port) + "\n" +
                                   "rocommunity public 127.0.0.1\ndontLogTCPWrappersConnects yes\n" +
                                   "trap2sink udp:127.0.0.1:" + std::to_string(trapPort) + " public\n" + extraConfig);
  Write(m_dir + "/snmptrapd.conf", "disableAuthorization yes\n");
  setenv("SNMPCONFPATH", m_dir.c_str(), 1);
  setenv("SNMP_PERSISTENT_DIR", m_dir.c_str(), 1);
  // Not with the sanitizer runtimes that a sanitizer build preloads into a
  // Lua interpreter running this peer: they would only slow the daemons down.
  const std::string daemon = "cd " + m_dir + " && env -u LD_PRELOAD MIBS= ";
  std::system((daemon + "snmptrapd -C -c " + m_dir + "/snmptrapd.conf -On -Lf " + m_dir + "/traps.log -p " + m_dir +
               "/snmptrapd.pid udp:127.0.0.1:" + std::to_string(trapPort))
                  .c_str());
  std::system((daemon + "snmpd -C -c " + m_dir + "/snmpd.conf -r -Lf " + m_dir + "/snmpd.log -p " + m_dir +
               "/snmpd.pid")
                  .c_str());
  if (!WaitForFile(socket) || !WaitForFile(m_dir + "/snmptrapd.pid"))
    throw std::runtime_error("snmpd or snmptrapd did not start: " + Read(m_dir + "/snmpd.log"));
}

CSnmpMaster::~CSnmpMaster() {
  Kill(m_dir + "/snmpd.pid");
  Kill(m_dir + "/snmptrapd.pid");
  Run("rm -rf " + m_dir);
}

std::string CSnmpMaster::Query(const std::string& tool, const std::string& oid) const {
  // A minute for each answer: only a hang should end a question.
  return Run(tool + " -v2c -c public -On -Oq -t 60 -r 0 127.0.0.1:" + std::to_string(m_port) + " " + oid +
             " 2>&1");
}

std::string CSnmpMaster::Peer() const { return "udp:127.0.0.1:" + std::to_string(m_port); }

std::string CSnmpMaster::Traps() const { return Read(m_dir + "/traps.log"); }
