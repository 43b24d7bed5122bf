// An SNMP agent point: named MIB objects whose values come from callbacks,
// served through the process's AgentX subagent, and traps sent through it.
//
//   auto point = std::make_shared<NSNMPPoint::CSNMPPoint>();
//   point->Init({"MY-MIB"});                       // MIB modules or MIB file paths
//   point->RegisterSimpleObject("myScalar", reporter);
//   point->RegisterTableObject("myTable", tableReporter);
//   point->Run();
//   point->SendTrap("myNotification", {{"myScalar.0", "42"}});
//   point->Stop();                                 // also done by the destructor
//
// Object names resolve through the loaded MIBs. A scalar object's list entry
// i answers the instance "name.i"; a table object's row r (from 1) answers
// "column.r" for each column it names (by the column's name or number). Texts
// are converted to each object's syntax (SyntaxConversion.h); a text that
// does not fit answers nothing. Requests are read-only.
//
// Threads: net-snmp's agent runs on one thread of the process, the agent
// thread, which alone touches the agent: registrations and traps are queued to
// it, and it calls get() of the objects, one request at a time. The master's
// socket comes from net-snmp's configuration (SNMPLibrary.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NSNMPPoint {

class CSimpleList {
 public:
  void Insert(uint32_t index, const std::string& text) { m_entries[index] = text; }
  const std::map<uint32_t, std::string>& Entries() const { return m_entries; }

 private:
  std::map<uint32_t, std::string> m_entries;
};

class CTableRow {
 public:
  void Insert(const std::string& column, const std::string& value) { m_columns[column] = value; }
  const std::map<std::string, std::string>& Columns() const { return m_columns; }

 private:
  std::map<std::string, std::string> m_columns;
};

struct CTrapArgs {
  std::string argOID;
  std::string value;
};

class ISNMPSimpleObject {
 public:
  virtual ~ISNMPSimpleObject() = default;
  virtual CSimpleList get() = 0;
};

class ISNMPTableObject {
 public:
  virtual ~ISNMPTableObject() = default;
  virtual std::vector<CTableRow> get() = 0;
};

class CRegistration;

class CSNMPPoint {
 public:
  CSNMPPoint() = default;
  ~CSNMPPoint();
  CSNMPPoint(const CSNMPPoint&) = delete;
  CSNMPPoint& operator=(const CSNMPPoint&) = delete;

  // Loads each MIB: a text with a "/" is a file path, else a module name.
  void Init(const std::vector<std::string>& mibs);
  // False when the name resolves to no object (it is then not registered).
  bool RegisterSimpleObject(const std::string& name, std::shared_ptr<ISNMPSimpleObject> object);
  bool RegisterTableObject(const std::string& name, std::shared_ptr<ISNMPTableObject> object);
  // Starts the agent thread when the process has none and queues the
  // registrations to it.
  void Run();
  // Queued to the agent thread: snmpTrapOID.0 and the variables, each value
  // converted to its object's syntax (a string where the MIBs do not say).
  void SendTrap(const std::string& trapOid, const std::vector<CTrapArgs>& args);
  // Withdraws the registrations without waiting for the agent thread: a
  // request that reaches one afterwards calls no object and answers nothing;
  // the agent thread drops the objects once it has unregistered them. A get()
  // already running finishes: its object decides how soon.
  void Stop();

 private:
  std::vector<std::shared_ptr<CRegistration>> m_pending;     // not yet handed to the agent
  std::vector<std::shared_ptr<CRegistration>> m_registered;  // handed to the agent
};

}  // namespace NSNMPPoint
