// Test peers of the SNMP layer: a private snmpd acting as AgentX master (its
// socket in a temporary directory, requests on a free 127.0.0.1 UDP port,
// traps to a private snmptrapd on another) and the net-snmp configuration
// that points this process's subagent at it (SNMPCONFPATH). One per test
// program: the process's subagent connects once.
#pragma once

#include <string>

class CSnmpMaster {
 public:
  // extraConfig: more snmpd.conf lines ("override ..."). Throws
  // std::runtime_error when a peer does not start.
  explicit CSnmpMaster(const std::string& extraConfig = "");
  ~CSnmpMaster();
  CSnmpMaster(const CSnmpMaster&) = delete;
  CSnmpMaster& operator=(const CSnmpMaster&) = delete;

  // Runs an snmp tool ("snmpget", "snmpwalk") against the master, numeric
  // OIDs and values ("-On -Oq"), and gives its output with stderr.
  std::string Query(const std::string& tool, const std::string& oid) const;
  // "udp:127.0.0.1:<port>", the master for a manager session.
  std::string Peer() const;
  // What snmptrapd logged so far.
  std::string Traps() const;
  // The temporary directory: net-snmp's configuration path for a subagent of
  // another process (its mibpost.conf names the master's socket).
  const std::string& Dir() const { return m_dir; }

 private:
  std::string m_dir;
  int m_port = 0;
};
