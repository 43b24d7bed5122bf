/*
 * Serves two kinds of lookup through per-key caches: the public getter takes its mutex, finds or
 * creates the key's cached object, and lets that object call back into the matching Fetch method
 * when its value is due. For interaction times, the fetch walks the prepared states, edits one
 * shared query for each, and turns the first hit into a number. For agent states, the fetch turns
 * a Cassandra row into a JSON object, which two small readers interpret. Exceptions end at the
 * getters, which log them and return an empty pointer.
 */
#include "lookups.h"

#include <stdexcept>

#include "TimeTexts.h"
#include "cassandra_readers.h"
#include "helpers.h"
#include "logging.h"

namespace NTessaview {

namespace {

CppElastic::Condition::Ptr StateIs(const std::string& state) {
  return CppElastic::TermCondition::Create("state", state);
}

// Case variants of one VCC share one cache entry.
std::string LowerCase(std::string text) {
  // Shifts just the ASCII capitals, whatever the locale: "North" becomes "north", and bytes
  // outside A to Z stay as they are.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

// The empty values are placeholders that a search overwrites before adding the condition. The
// query is built on the same condition list that later searches edit, so the list must be
// initialised before it. Offset 0 and size 1 ask for a single hit.
InteractionStatesCondition::InteractionStatesCondition()
    : campaignCondition(CppElastic::TermCondition::Create("campaign", "")),
      accountCondition(CppElastic::TermCondition::Create("account", "")),
      alCondition(CppElastic::TermCondition::Create("attention_level", "")),
      conditions(CppElastic::MustCondition::Create({}, false)),
      query(conditions, {}, 0, 1, JSONObject(), JSONObject(), JSONObject()) {
  statesConditions["WAITING"] = StateIs("WAITING");
  // Two stored state values count as queued, hence a list of terms instead of a single one.
  statesConditions["QUEUED"] =
      CppElastic::TermsCondition::Create("state", {"TRANSFER QUEUED", "QUEUED"});
  statesConditions["TAKEN"] = StateIs("TAKEN");
  statesConditions["WRAPUP"] = StateIs("WRAPUP");
  statesConditions["ABANDONED"] = StateIs("ABANDONED");
  statesConditions["OPEN"] = StateIs("OPEN");
  // Gives each state the common sort field first; the override for OPEN has to follow, or this
  // loop would overwrite it.
  for (const auto& state : statesConditions) statesSortTerms[state.first] = "state_timestamp";
  statesSortTerms["OPEN"] = "start_timestamp";
}

CInteractionTimesLookup::CInteractionTimesLookup(ConnectionSource connection, VccSpelling spelling,
                                                 CacheClock clock)
    : m_connection(std::move(connection)),
      m_spelling(std::move(spelling)),
      m_clock(std::move(clock)) {}

std::shared_ptr<JSONObject> CInteractionTimesLookup::GetMaxInteractionTimes(
    const std::string& vcc, const std::string& campaign, const std::string& account,
    const std::string& al) {
  std::lock_guard<std::mutex> lock(m_maxInteractionTimes_mutex);
  try {
    // Only the VCC is folded: "North", "sales", "phone", "vip" gives "north:sales:phone:vip",
    // while "Sales" would get an entry of its own.
    const std::string key = LowerCase(vcc) + ":" + campaign + ":" + account + ":" + al;
    // A reference into the map, so the assignment below fills the slot. If the spelling call
    // throws, the slot stays null and the next call tries again.
    std::shared_ptr<CachedObject<JSONObject>>& entry = m_maxInteractionTimes[key];
    if (!entry) {
      // Resolved once per entry; later refreshes of that entry reuse this spelling.
      const std::string spelt = m_spelling(vcc);
      // The loader outlives this call, so it captures copies of the texts, not the reference
      // parameters.
      entry = std::make_shared<CachedObject<JSONObject>>(
          [this, spelt, campaign, account, al] {
            return FetchMaxInteractionTimes(spelt, campaign, account, al);
          },
          DEFAULT_INTERACTION_TIMES_CACHE_TIME, m_clock);
    }
    return entry->Get();
  } catch (const std::exception& e) {
    g_logger->Error(
        "CSharedData::GetMaxInteractionTimes vcc '%s' campaign '%s' account '%s' al '%s' - %s",
        vcc.c_str(), campaign.c_str(), account.c_str(), al.c_str(), e.what());
    return std::shared_ptr<JSONObject>();
  }
}

std::shared_ptr<JSONObject> CInteractionTimesLookup::FetchMaxInteractionTimes(
    const std::string& vcc, const std::string& campaign, const std::string& account,
    const std::string& al) {
  g_logger->Info("CSharedData::FetchMaxInteractionTimes vcc '%s' campaign '%s' account '%s' al '%s'",
                 vcc.c_str(), campaign.c_str(), account.c_str(), al.c_str());
  auto times = std::make_shared<JSONObject>(JSONObject::MakeObject());
  // Runs in the map's alphabetical order. An exception from one state abandons the whole object,
  // so no partial set of times is returned.
  for (const auto& state : m_interactionStatesCondition.statesConditions)
    (*times)[state.first] = GetOldestInteractionInState(state.first, vcc, campaign, account, al);
  g_logger->Info(
      "CSharedData::FetchMaxInteractionTimes vcc '%s' campaign '%s' account '%s' al '%s' (end)",
      vcc.c_str(), campaign.c_str(), account.c_str(), al.c_str());
  return times;
}

double CInteractionTimesLookup::GetOldestInteractionInState(const std::string& state,
                                                            const std::string& vcc,
                                                            const std::string& campaign,
                                                            const std::string& account,
                                                            const std::string& al) {
  InteractionStatesCondition& prepared = m_interactionStatesCondition;
  // The list is shared by successive searches. Without clearing, the second state would be
  // required together with the first.
  prepared.conditions->ClearConditions();
  if (!campaign.empty()) {
    // Campaigns are matched qualified by their VCC, as in "sales@north"; the account and level
    // below are matched as given.
    prepared.campaignCondition->SetValue(campaign + "@" + vcc);
    prepared.conditions->AddCondition(prepared.campaignCondition);
  }
  if (!account.empty()) {
    prepared.accountCondition->SetValue(account);
    prepared.conditions->AddCondition(prepared.accountCondition);
  }
  if (!al.empty()) {
    prepared.alCondition->SetValue(al);
    prepared.conditions->AddCondition(prepared.alCondition);
  }
  // The state goes in last, after whichever optional filters apply.
  prepared.conditions->AddCondition(prepared.statesConditions.at(state));
  const std::string& sortField = prepared.statesSortTerms.at(state);
  // Ascending order combined with the size of 1 makes the single hit the oldest interaction.
  prepared.query.SetSortTerms({CppElastic::SortTerm::Create(sortField, true)});
  g_logger->Debug("[GetOldestInteractionInState] query to elastic search: %s",
                  prepared.query.ToJson().Stringify().c_str());

  // Asked for again at each search, so a connection replaced between two states is picked up.
  CppElastic::Connection::Ptr connection = m_connection();
  // Throwing makes the lookup fail visibly; returning 0 would read as no interaction in this
  // state.
  if (!connection) throw std::runtime_error("no Elasticsearch connection");
  return OldestHitTime(connection->SearchInteractions(vcc, prepared.query, true), sortField);
}

double OldestHitTime(const JSONObject::JSONArray& hits, const std::string& sortField) {
  if (hits.empty()) return 0;
  // Only the sort value is logged: the documents hold customers' data.
  const JSONObject& value = hits.front()[sortField];
  if (value.GetType() != JSONObject::JST_STRING) {
    g_logger->Profile("[GetOldestInteractionInState] elastic search result: %s", "no time");
    return 0;
  }
  g_logger->Profile("[GetOldestInteractionInState] elastic search result: %s",
                    value.GetText().c_str());
  // Text that can't be parsed throws and fails the whole lookup, unlike a missing or non-text
  // value, which counts as 0.
  return GlobalTime::TimeDoubleFromString(value.GetText());
}

// The pool is kept by reference and must outlive this object.
CAgentStateLookup::CAgentStateLookup(libcassandra::CassandraPool& cassandraPool, CacheClock clock)
    : m_cassandraPool(cassandraPool), m_clock(std::move(clock)) {}

std::shared_ptr<JSONObject> CAgentStateLookup::GetAgentState(const std::string& stateId) {
  std::lock_guard<std::mutex> lock(m_agentStates_mutex);
  try {
    // The id is used unchanged as the key, so ids differing in case are cached separately.
    std::shared_ptr<CachedObject<JSONObject>>& entry = m_agentStates[stateId];
    if (!entry)
      entry = std::make_shared<CachedObject<JSONObject>>(
          [this, stateId] { return FetchAgentState(stateId); }, DEFAULT_AGENT_STATES_CACHE_TIME,
          m_clock);
    return entry->Get();
  } catch (const std::exception& e) {
    g_logger->Error("CSharedData::GetAgentState '%s' - %s", stateId.c_str(), e.what());
    return std::shared_ptr<JSONObject>();
  }
}

std::shared_ptr<JSONObject> CAgentStateLookup::FetchAgentState(const std::string& stateId) {
  g_logger->Profile("CSharedData::FetchAgentState '%s'", stateId.c_str());
  std::vector<Column> columns;
  GetAllColumns(m_cassandraPool, "Agent", "AgentStates", stateId, columns);
  auto record = std::make_shared<JSONObject>(JSONObject::MakeObject());
  // Without columns the record stays an empty object, which is cached like any other result and
  // differs from the empty pointer of a failed lookup.
  if (!columns.empty()) *record = MakeColumnsJson(columns);
  g_logger->Profile("CSharedData::FetchAgentState '%s' (end)", stateId.c_str());
  return record;
}

bool CAgentStateLookup::IsSystemState(const std::string& stateId) {
  std::shared_ptr<JSONObject> record = GetAgentState(stateId);
  if (!record || !record->Exists("vcc")) return true;
  // The record is shared with the cache, so it is read through a const reference that can't alter
  // it.
  const JSONObject& fields = *record;
  return fields["vcc"].toString() == "system";
}

std::string CAgentStateLookup::GetAgentStateDescription(const std::string& stateId) {
  std::shared_ptr<JSONObject> record = GetAgentState(stateId);
  // A failed lookup, a missing row and a row without a description all fall back to the id, so
  // callers always have a text to show.
  if (!record || !record->Exists("Description")) return stateId;
  const JSONObject& fields = *record;
  return fields["Description"].toString();
}

}  // namespace NTessaview
