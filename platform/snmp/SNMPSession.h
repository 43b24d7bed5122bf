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

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace NSNMP {

// What one walk may take: an agent that keeps answering further identifiers
// inside the subtree would otherwise hold the caller, and ever more memory,
// for good. The defaults lie far above any real MIB tree (a large switch's
// whole tree is some 100,000 instances).
struct WalkBounds {
  size_t entries = 1000000;
  // Names and values as held: each entry's record, identifier and value bytes.
  size_t bytes = size_t(256) << 20;
  std::chrono::steady_clock::duration time = std::chrono::minutes(10);
};

// A walk that reached one of its bounds before the end of its subtree; what
// it read is dropped, as it is no whole subtree.
class CWalkCut : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CSNMPSession {
 public:
  typedef std::vector<std::pair<CSNMPOid, CSNMPVariable>> Tree;
  typedef std::map<CSNMPOid, std::vector<CSNMPVariable>> Table;

  // An empty peer means the local machine; a peer text is net-snmp's
  // ("host", "host:port", "udp:host:port", "tcp:host:port").
  explicit CSNMPSession(const std::string& peer, const WalkBounds& bounds = WalkBounds());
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
  // Throws CWalkCut when the walk reaches a bound; the time bound is checked
  // between requests, so a walk may pass it by one request (about 2 s).
  Tree GetTree(const CSNMPOid& id, bool async);
  // The variables under a table (or a table row) grouped by column: column
  // identifier to its values in row order. Throws CWalkCut as GetTree.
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
  WalkBounds m_bounds;
  std::string m_community = "public";
  void* m_handle = nullptr;
};

}  // namespace NSNMP
