/*
 * Serves MIB objects from callbacks through net-snmp's agent and sends traps. Registering resolves
 * a name and keeps the result in m_pending; Run queues it to the agent thread, where Register
 * attaches it to net-snmp. From then on HandleRequests collects a fresh map of instances for each
 * GET or GETNEXT call and looks the requested names up in it. Stop marks registrations as
 * withdrawn at once and queues the unregistering, so m_handle is touched on the agent thread
 * alone.
 */
#include "SNMPPoint.h"

#include "AgentThread.h"
#include "SNMPLibrary.h"
#include "SNMPOid.h"
#include "SyntaxConversion.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <atomic>

namespace NSNMPPoint {

namespace {

// Vectors compare number by number and a prefix sorts before its extensions. That is the order
// GETNEXT walks in, so the map can find the next instance directly.
typedef std::map<std::vector<oid>, CTypedValue> Instances;

const oid kSnmpTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};

struct CColumn {
  oid subid;
  int syntax;
};

// Keeps what follows the last separator: "MY-MIB::myColumn" gives "myColumn". GetDescription locks
// MibMutex, so the caller must not hold it.
std::string LabelOf(const NSNMP::CSNMPOid& id) {
  const std::string description = id.GetDescription();
  const size_t separator = description.rfind("::");
  return separator == std::string::npos ? description : description.substr(separator + 2);
}

void Answer(netsnmp_variable_list* variable, const CTypedValue& value) {
  snmp_set_var_typed_value(variable, value.asnType, value.bytes.data(), value.bytes.size());
}

}  // namespace

// One registered object: where it sits, how its texts convert, and the
// object itself. Kept alive by the point and, once queued, by the agent
// thread until it has withdrawn the registration.
class CRegistration {
 public:
  CRegistration(std::string name, NSNMP::CSNMPOid base) : m_name(std::move(name)), m_base(std::move(base)) {}
  virtual ~CRegistration() = default;

  // On the agent thread: the instances and values the object gives now.
  virtual Instances Collect() const = 0;

  const std::string& Name() const { return m_name; }
  const NSNMP::CSNMPOid& Base() const { return m_base; }

  // Atomic because Stop sets it on the caller's thread while HandleRequests reads it on the agent
  // thread.
  std::atomic<bool> m_withdrawn{false};
  netsnmp_handler_registration* m_handle = nullptr;  // the agent thread's

 private:
  std::string m_name;
  NSNMP::CSNMPOid m_base;
};

namespace {

class CSimpleRegistration : public CRegistration {
 public:
  // base is copied, not moved, into CRegistration because GetSyntax still reads it afterwards.
  CSimpleRegistration(std::string name, NSNMP::CSNMPOid base, std::shared_ptr<ISNMPSimpleObject> object)
      : CRegistration(std::move(name), base), m_syntax(base.GetSyntax()), m_object(std::move(object)) {}

  Instances Collect() const override {
    Instances instances;
    const CSimpleList list = m_object->get();
    for (const auto& entry : list.Entries()) {
      CTypedValue value;
      if (!ConvertText(m_syntax, entry.second, value)) continue;
      std::vector<oid> ids = Base().Ids();
      ids.push_back(entry.first);
      instances.emplace(std::move(ids), std::move(value));
    }
    return instances;
  }

 private:
  int m_syntax;
  std::shared_ptr<ISNMPSimpleObject> m_object;
};

class CTableRegistration : public CRegistration {
 public:
  // entry: the table's row object; its children are the columns.
  CTableRegistration(std::string name, NSNMP::CSNMPOid table, const NSNMP::CSNMPOid& entry,
                     std::shared_ptr<ISNMPTableObject> object)
      : CRegistration(std::move(name), std::move(table)), m_entry(entry.Ids()), m_object(std::move(object)) {
    for (const NSNMP::CSNMPOid& column : entry.GetChildren()) {
      const CColumn described{column.Ids().back(), column.GetType()};
      m_columns[LabelOf(column)] = described;
      m_columns[std::to_string(described.subid)] = described;
    }
  }

  Instances Collect() const override {
    Instances instances;
    oid row = 0;
    for (const CTableRow& tableRow : m_object->get()) {
      // Counted before the cells are looked at, so a row whose cells all fail to convert still
      // uses up its number. Row 2 of column 3 becomes the entry's identifier followed by 3 and 2.
      ++row;
      for (const auto& cell : tableRow.Columns()) {
        const auto column = m_columns.find(cell.first);
        CTypedValue value;
        if (column == m_columns.end() || !ConvertText(column->second.syntax, cell.second, value)) continue;
        std::vector<oid> ids = m_entry;
        ids.push_back(column->second.subid);
        ids.push_back(row);
        // emplace keeps the first value when a row gives one column twice: keys come in string
        // order, so "3" is met before "myColumn" and wins.
        instances.emplace(std::move(ids), std::move(value));
      }
    }
    return instances;
  }

 private:
  std::vector<oid> m_entry;
  std::map<std::string, CColumn> m_columns;  // by name and by number
  std::shared_ptr<ISNMPTableObject> m_object;
};

// net-snmp's handler of every registration: GET answers an instance or
// noSuchInstance; GETNEXT answers the next instance of this object, or leaves
// the request to the objects after it.
int HandleRequests(netsnmp_mib_handler* handler, netsnmp_handler_registration*,
                   netsnmp_agent_request_info* info, netsnmp_request_info* requests) {
  const auto* registration = static_cast<const CRegistration*>(handler->myvoid);
  if (info->mode != MODE_GET && info->mode != MODE_GETNEXT) return SNMP_ERR_NOERROR;
  // Collected once per call, so all requests in the list are answered from the same values.
  const Instances instances = registration->m_withdrawn ? Instances() : registration->Collect();
  for (netsnmp_request_info* request = requests; request; request = request->next) {
    if (request->processed) continue;
    netsnmp_variable_list* variable = request->requestvb;
    const std::vector<oid> name(variable->name, variable->name + variable->name_length);
    if (info->mode == MODE_GET) {
      const auto found = instances.find(name);
      if (found == instances.end())
        netsnmp_set_request_error(info, request, SNMP_NOSUCHINSTANCE);
      else
        Answer(variable, found->second);
    } else {
      // Strictly greater: with instances 1 and 2 present, asking for instance 1 yields 2, and
      // asking for the object itself yields 1.
      const auto next = instances.upper_bound(name);
      if (next == instances.end()) continue;
      snmp_set_var_objid(variable, next->first.data(), next->first.size());
      Answer(variable, next->second);
    }
  }
  return SNMP_ERR_NOERROR;
}

void Register(const std::shared_ptr<CRegistration>& registration) {
  const std::vector<oid>& ids = registration->Base().Ids();
  netsnmp_handler_registration* handle = netsnmp_create_handler_registration(
      registration->Name().c_str(), HandleRequests, ids.data(), ids.size(), HANDLER_CAN_RONLY);
  if (!handle) return;
  // A raw pointer with no share in ownership: it stays valid because the task queued by Stop keeps
  // the registration alive until the handler has been unregistered.
  handle->handler->myvoid = registration.get();
  if (netsnmp_register_handler(handle) == MIB_REGISTERED_OK) registration->m_handle = handle;
}

}  // namespace

CSNMPPoint::~CSNMPPoint() { Stop(); }

void CSNMPPoint::Init(const std::vector<std::string>& mibs) {
  CAgentThread::Instance();
  std::lock_guard<std::mutex> lock(NSNMP::MibMutex());
  for (const std::string& mib : mibs) {
    if (mib.find('/') != std::string::npos)
      read_mib(mib.c_str());
    else
      netsnmp_read_module(mib.c_str());
  }
}

// The name resolves here, so the MIB that defines it must be loaded first; the agent learns of the
// object at Run.
bool CSNMPPoint::RegisterSimpleObject(const std::string& name, std::shared_ptr<ISNMPSimpleObject> object) {
  const NSNMP::CSNMPOid base(name);
  if (!base.isValid() || !object) return false;
  m_pending.push_back(std::make_shared<CSimpleRegistration>(name, base, std::move(object)));
  return true;
}

bool CSNMPPoint::RegisterTableObject(const std::string& name, std::shared_ptr<ISNMPTableObject> object) {
  const NSNMP::CSNMPOid table(name);
  if (!table.isValid() || !object) return false;
  NSNMP::CSNMPOid entry = table;
  // The name may be the table or its row. By SMI convention a table's row node has the number 1,
  // so a table ending in 5.2 has its entry at 5.2.1.
  if (!table.IsTableEntry()) {
    std::vector<oid> ids = table.Ids();
    ids.push_back(1);
    entry = NSNMP::CSNMPOid(ids);
  }
  m_pending.push_back(std::make_shared<CTableRegistration>(name, table, entry, std::move(object)));
  return true;
}

void CSNMPPoint::Run() {
  CAgentThread& agent = CAgentThread::Instance();
  for (auto& registration : m_pending) {
    // The lambda copies the pointer before the next line moves it away; in the other order the
    // agent thread would receive null.
    agent.Queue([registration] { Register(registration); });
    m_registered.push_back(std::move(registration));
  }
  m_pending.clear();
}

void CSNMPPoint::SendTrap(const std::string& trapOid, const std::vector<CTrapArgs>& args) {
  const NSNMP::CSNMPOid trap(trapOid);
  if (!trap.isValid()) return;
  // Resolved here, under the MIB lock; the agent thread only builds and sends.
  auto variables = std::make_shared<std::vector<std::pair<NSNMP::CSNMPOid, CTypedValue>>>();
  for (const CTrapArgs& arg : args) {
    const NSNMP::CSNMPOid id(arg.argOID);
    CTypedValue value;
    // An argument that does not resolve or convert is left out, and the trap still goes with the
    // rest.
    if (id.isValid() && ConvertText(id.GetSyntax(), arg.value, value)) variables->emplace_back(id, std::move(value));
  }
  CAgentThread::Instance().Queue([trap, variables] {
    netsnmp_variable_list* list = nullptr;
    const std::vector<oid>& trapIds = trap.Ids();
    // Name lengths count numbers but value lengths count bytes, hence the sizeof: ten numbers of 8
    // bytes each make 80.
    snmp_varlist_add_variable(&list, kSnmpTrapOid, OID_LENGTH(kSnmpTrapOid), ASN_OBJECT_ID,
                              trapIds.data(), trapIds.size() * sizeof(oid));
    for (const auto& variable : *variables) {
      const std::vector<oid>& ids = variable.first.Ids();
      snmp_varlist_add_variable(&list, ids.data(), ids.size(), variable.second.asnType,
                                variable.second.bytes.data(), variable.second.bytes.size());
    }
    send_v2trap(list);
    snmp_free_varbind(list);
  });
}

// Objects still pending are dropped without reaching the agent. A second call, such as the
// destructor's, finds both lists empty and queues nothing.
void CSNMPPoint::Stop() {
  m_pending.clear();
  if (m_registered.empty()) return;
  CAgentThread& agent = CAgentThread::Instance();
  for (auto& registration : m_registered) {
    // Set before queueing, so requests served ahead of the task no longer reach the object.
    registration->m_withdrawn = true;
    agent.Queue([registration] {
      if (registration->m_handle) netsnmp_unregister_handler(registration->m_handle);
      registration->m_handle = nullptr;
    });
  }
  m_registered.clear();
}

}  // namespace NSNMPPoint
