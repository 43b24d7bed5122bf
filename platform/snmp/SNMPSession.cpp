/*
 * Reads values from one SNMP agent, singly, as a subtree or grouped by table column. GetValue and
 * GetTree build a request and pass it through Request, which sends it and turns any failure into a
 * null answer; GetTable regroups what GetTree returns. Open must succeed first, or every read
 * comes back empty.
 */
#include "SNMPSession.h"

#include "SNMPLibrary.h"

#include <net-snmp/net-snmp-includes.h>

#include <cstring>

namespace NSNMP {

namespace {

const int kBulkRepetitions = 50;

// SNMPv2c reports these as the type of a variable, not as an error status, so the errstat check in
// Request does not catch them.
bool IsEndMarker(int type) {
  return type == SNMP_NOSUCHOBJECT || type == SNMP_NOSUCHINSTANCE || type == SNMP_ENDOFMIBVIEW;
}

}  // namespace

void CSNMPSession::InitLibrary(const std::string& applicationName) {
  // The qualified name is needed: a plain InitLibrary would find this member and recurse.
  NSNMP::InitLibrary(applicationName);
}

CSNMPSession::CSNMPSession(const std::string& peer, const WalkBounds& bounds)
    : m_peer(peer.empty() ? "localhost" : peer), m_bounds(bounds) {}

CSNMPSession::~CSNMPSession() {
  if (m_handle) snmp_sess_close(m_handle);
}

bool CSNMPSession::Open() {
  if (m_handle) return true;
  netsnmp_session settings;
  snmp_sess_init(&settings);
  settings.peername = const_cast<char*>(m_peer.c_str());
  settings.version = SNMP_VERSION_2c;
  settings.community = reinterpret_cast<u_char*>(const_cast<char*>(m_community.c_str()));
  settings.community_len = m_community.size();
  settings.timeout = 1000000;
  settings.retries = 1;
  // Opening resolves the transport through the library's tables.
  std::lock_guard<std::mutex> lock(MibMutex());
  m_handle = snmp_sess_open(&settings);
  return m_handle != nullptr;
}

// Takes ownership of request on every path, so callers must not free or reuse it.
std::unique_ptr<snmp_pdu, void (*)(snmp_pdu*)> CSNMPSession::Request(snmp_pdu* request) {
  std::unique_ptr<snmp_pdu, void (*)(snmp_pdu*)> none(nullptr, snmp_free_pdu);
  if (!m_handle) {
    snmp_free_pdu(request);
    return none;
  }
  // Each request carries its own copy of the community, so SetCommunity also works after Open. The
  // extra byte copies the terminating null, which keeps the block non-empty for an empty
  // community.
  request->community = static_cast<u_char*>(netsnmp_memdup(m_community.data(), m_community.size() + 1));
  request->community_len = m_community.size();
  snmp_pdu* response = nullptr;
  // The library frees the request whatever the outcome.
  const int status = snmp_sess_synch_response(m_handle, request, &response);
  std::unique_ptr<snmp_pdu, void (*)(snmp_pdu*)> answer(response, snmp_free_pdu);
  if (status != STAT_SUCCESS || !response || response->errstat != SNMP_ERR_NOERROR) return none;
  return answer;
}

std::unique_ptr<CSNMPVariable> CSNMPSession::GetValue(const CSNMPOid& id, bool /*async*/) {
  if (!id.isValid()) return nullptr;
  snmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
  snmp_add_null_var(request, id.Ids().data(), id.Ids().size());
  auto response = Request(request);
  if (!response || !response->variables) return nullptr;
  return std::make_unique<CSNMPVariable>(*response->variables);
}

CSNMPSession::Tree CSNMPSession::GetTree(const CSNMPOid& id, bool async) {
  Tree entries;
  if (!id.isValid()) return entries;
  const auto deadline = std::chrono::steady_clock::now() + m_bounds.time;
  size_t bytes = 0;
  CSNMPOid last = id;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline)
      throw CWalkCut("walk cut after " +
                     std::to_string(std::chrono::duration_cast<std::chrono::seconds>(m_bounds.time).count()) + " s");
    snmp_pdu* request = snmp_pdu_create(async ? SNMP_MSG_GETBULK : SNMP_MSG_GETNEXT);
    if (async) {
      request->non_repeaters = 0;
      request->max_repetitions = kBulkRepetitions;
    }
    snmp_add_null_var(request, last.Ids().data(), last.Ids().size());
    auto response = Request(request);
    if (!response || !response->variables) return entries;
    for (netsnmp_variable_list* v = response->variables; v; v = v->next_variable) {
      CSNMPOid name(std::vector<oid>(v->name, v->name + v->name_length));
      // An agent that does not move forward would walk us round in circles.
      if (IsEndMarker(v->type) || !id.IsPrefixOf(name) || !(last < name)) return entries;
      // Tested before adding, so a subtree of exactly the allowed size is returned whole: with a
      // bound of 5000 the 5001st instance throws.
      if (entries.size() == m_bounds.entries)
        throw CWalkCut("walk cut at " + std::to_string(m_bounds.entries) + " instances");
      CSNMPVariable value(*v);
      bytes += sizeof(Tree::value_type) + name.Ids().size() * sizeof(oid) + value.Size();
      if (bytes > m_bounds.bytes) throw CWalkCut("walk cut at " + std::to_string(m_bounds.bytes >> 20) + " MiB");
      entries.emplace_back(name, std::move(value));
      // Moved only after the entry took its copy. It is the order check for the next variable and
      // the starting point of the next request.
      last = std::move(name);
    }
  }
}

CSNMPSession::Table CSNMPSession::GetTable(const CSNMPOid& id, bool async) {
  Table columns;
  // Below a table come its row node and then the columns; below a row, the columns.
  const size_t columnLength = id.Ids().size() + (id.IsTableEntry() ? 1 : 2);
  for (auto& entry : GetTree(id, async)) {
    const std::vector<oid>& ids = entry.first.Ids();
    // An identifier no longer than its column has no row index. For the table 1.3.6.1.2.1.2.2 (8
    // numbers) columnLength is 10, so 1.3.6.1.2.1.2.2.1.2.7 is kept under 1.3.6.1.2.1.2.2.1.2.
    if (ids.size() <= columnLength) continue;
    CSNMPOid column(std::vector<oid>(ids.begin(), ids.begin() + columnLength));
    columns[column].push_back(std::move(entry.second));
  }
  return columns;
}

}  // namespace NSNMP
