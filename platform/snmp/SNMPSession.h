// A manager session to one agent (SNMPv2c over net-snmp's single-session API),
// and the library-wide calls that go with it: MIB loading and the trap receiver.
//
//   NSNMP::CSNMPSession::InitLibrary("app");
//   NSNMP::CSNMPSession session("udp:127.0.0.1:161");
//   session.Open();
//   auto value = session.GetValue(NSNMP::CSNMPOid("sysDescr.0"), true);
//
// A session is used by one thread at a time; different sessions may run on
// different threads. Requests wait at most 1 s per try, with one retry.
#pragma once

#include "SNMPOid.h"
#include "SNMPVariable.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace NSNMP {

class CSNMPSession {
 public:
  typedef std::vector<std::pair<CSNMPOid, CSNMPVariable>> Tree;
  typedef std::map<CSNMPOid, std::vector<CSNMPVariable>> Table;

  // An empty peer means the local machine; a peer text is net-snmp's
  // ("host", "host:port", "udp:host:port", "tcp:host:port").
  explicit CSNMPSession(const std::string& peer);
  ~CSNMPSession();
  CSNMPSession(const CSNMPSession&) = delete;
  CSNMPSession& operator=(const CSNMPSession&) = delete;

  bool Open();
  bool IsOpen() const { return m_handle != nullptr; }
  // The community of later requests ("public" until set).
  void SetCommunity(const std::string& community) { m_community = community; }

  // Null when the agent gave no answer or an error.
  std::unique_ptr<CSNMPVariable> GetValue(const CSNMPOid& id, bool async);
  // Every variable under id, in the agent's order. With async several
  // variables travel per round trip (GETBULK); without, one (GETNEXT).
  Tree GetTree(const CSNMPOid& id, bool async);
  // The variables under a table (or a table row) grouped by column: column
  // identifier to its values in row order.
  Table GetTable(const CSNMPOid& id, bool async);

  static void InitLibrary(const std::string& applicationName);
  static void AddMIBDirectory(const std::string& path);
  static void AddMIBModule(const std::string& name);
  // Loads the MIB file at path; its top nodes (those whose parent the file
  // does not define), in tree order.
  static std::vector<CSNMPOid> GetRootsFromMIB(const std::string& path);
  // Every MIB module found in the MIB directories: module name to file path.
  static std::map<std::string, std::string> GetAllMIBs();
  // The trap receiver: one per process, listening on UDP at port; the traps
  // it receives are dropped. False when it is already running or the port
  // cannot be bound.
  static bool RunServer(const std::string& port);
  static void StopServer();

 private:
  std::unique_ptr<struct snmp_pdu, void (*)(struct snmp_pdu*)> Request(struct snmp_pdu* request);

  std::string m_peer;
  std::string m_community = "public";
  void* m_handle = nullptr;
};

}  // namespace NSNMP
