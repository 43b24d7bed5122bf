// On-demand lookups of the supervisor store, each cached per key: the time
// at which the oldest interaction of a VCC (optionally of one campaign,
// account and attention level) entered each of six states, found by one
// Elasticsearch search per state; and the configuration record of an agent
// state from Cassandra. Both run on the calling Lua thread.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "CppElastic.h"
#include "JSONObject.h"
#include "caches.h"
#include "libcassandra/cassandra_pool.h"

namespace NTessaview {

const std::chrono::seconds DEFAULT_INTERACTION_TIMES_CACHE_TIME(5);
const std::chrono::seconds DEFAULT_AGENT_STATES_CACHE_TIME(60);

// The prepared query of the oldest interaction in a state, edited before
// each search; whoever edits it holds the lookup's mutex.
struct InteractionStatesCondition {
  InteractionStatesCondition();

  std::map<std::string, CppElastic::Condition::Ptr> statesConditions;
  std::map<std::string, std::string> statesSortTerms;  // the field of the state's time
  CppElastic::TermCondition::Ptr campaignCondition;
  CppElastic::TermCondition::Ptr accountCondition;
  CppElastic::TermCondition::Ptr alCondition;
  CppElastic::MustCondition::Ptr conditions;
  CppElastic::Query query;
};

// The time of the oldest interaction in a state from the search's hits
// (sorted oldest first): the first hit's `sortField` read as a time text, 0
// when there is no hit or that field holds no text.
double OldestHitTime(const JSONObject::JSONArray& hits, const std::string& sortField);

class CInteractionTimesLookup {
public:
  typedef std::function<CppElastic::Connection::Ptr()> ConnectionSource;
  // The spelling of a VCC that the searches use, whatever case it was asked in.
  typedef std::function<std::string(const std::string&)> VccSpelling;

  CInteractionTimesLookup(ConnectionSource connection, VccSpelling spelling,
                          CacheClock clock = SystemNow);

  // {"ABANDONED", "OPEN", "QUEUED", "TAKEN", "WAITING", "WRAPUP"}: seconds
  // since 1970 at which the oldest matching interaction entered the state, 0
  // for none. Empty when the lookup failed (logged). Lookups run one at a
  // time.
  std::shared_ptr<JSONObject> GetMaxInteractionTimes(const std::string& vcc,
                                                     const std::string& campaign,
                                                     const std::string& account,
                                                     const std::string& al);

private:
  std::shared_ptr<JSONObject> FetchMaxInteractionTimes(const std::string& vcc,
                                                       const std::string& campaign,
                                                       const std::string& account,
                                                       const std::string& al);
  double GetOldestInteractionInState(const std::string& state, const std::string& vcc,
                                     const std::string& campaign, const std::string& account,
                                     const std::string& al);

  ConnectionSource m_connection;
  VccSpelling m_spelling;
  CacheClock m_clock;
  std::mutex m_maxInteractionTimes_mutex;  // the map, the fetches and the query
  std::map<std::string, std::shared_ptr<CachedObject<JSONObject>>> m_maxInteractionTimes;
  InteractionStatesCondition m_interactionStatesCondition;
};

class CAgentStateLookup {
public:
  explicit CAgentStateLookup(libcassandra::CassandraPool& cassandraPool,
                             CacheClock clock = SystemNow);

  // The columns of the state's "AgentStates" row as texts; an empty object
  // for a state without a row; an empty pointer when the lookup failed.
  std::shared_ptr<JSONObject> GetAgentState(const std::string& stateId);
  // True unless the record names a "vcc" other than "system".
  bool IsSystemState(const std::string& stateId);
  // The record's "Description", else the id itself.
  std::string GetAgentStateDescription(const std::string& stateId);

private:
  std::shared_ptr<JSONObject> FetchAgentState(const std::string& stateId);

  libcassandra::CassandraPool& m_cassandraPool;
  CacheClock m_clock;
  std::mutex m_agentStates_mutex;
  std::map<std::string, std::shared_ptr<CachedObject<JSONObject>>> m_agentStates;
};

}  // namespace NTessaview
