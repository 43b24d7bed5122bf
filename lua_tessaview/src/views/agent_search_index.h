// What SearchAgents keeps of one published VCC copy, which never changes:
// the agents as a flat array in map order (their positions index the rest)
// with the texts "SomeName" searches upper-cased, the agents of each campaign
// key, and for each order that does not depend on the request (the agent's
// texts, and the login time, whose seconds-since differ between agents by the
// same amount at any request time), every agent's rank and the agents
// pre-sorted both ways.
//
// The index of a later copy is made from an earlier copy's, repairing only
// the agents that changed between them; a copy without an earlier index
// builds each part when a request first needs it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "agent_changes.h"
#include "query_grammar.h"
#include "vcc_data.h"

namespace NTessaview {

class CAgentSearchIndex {
public:
  struct Order {
    // By position: agents whose keys compare equal share a rank; lower ranks
    // sort first.
    std::vector<uint32_t> rank;
    // By rank, ties by upper-cased id; and by rank reversed, ties by id.
    std::vector<const CAgent*> ascending;
    std::vector<const CAgent*> descending;
  };
  // Id, the four name parts, the three joined forms and the full name.
  typedef std::array<std::string, 9> NameTexts;
  static NameTexts ReadNameTexts(const CAgent& agent);
  // The key of a request-free column: keys of two agents compare the same
  // at any request time.
  static QueryGrammar::SortKey RequestFreeKey(const std::string& column, const CAgent& agent);

  explicit CAgentSearchIndex(const AgentMap& agents) : m_agents(agents) {}
  // The index of `agents`, a later copy of the agents `previous` indexes:
  // the parts `previous` has built, repaired for `changes`.
  CAgentSearchIndex(const AgentMap& agents, CAgentSearchIndex& previous,
                    const AgentChanges& changes);

  // Whether sorting by `column` gives the same order at any request time
  // and in any campaign scope.
  static bool IsRequestFree(const std::string& column);
  // The order of a request-free column.
  const Order& GetOrder(const std::string& column);
  // Whether the order of `column` is made.
  bool Holds(const std::string& column);
  // Every agent, in map order.
  const std::vector<const CAgent*>& All();
  // Positions of the agents whose permissions name `campaignKey`
  // ("<id>@<vcc>") exactly, ascending.
  const std::vector<uint32_t>& Members(const std::string& campaignKey);
  // After All or Members.
  const NameTexts& UpperNameTexts(uint32_t position) const {
    return *m_agentsPart->upperNameTexts[position];
  }

private:
  struct AgentsPart {
    std::vector<const CAgent*> all;
    std::vector<std::shared_ptr<const NameTexts>> upperNameTexts;
    std::unordered_map<std::string, std::vector<uint32_t>> members;
  };
  // An order and what repairs it: the positions in ascending order and their
  // keys, read only when the index of the next copy is made, which takes the
  // keys over (one copy is made from each).
  struct Column {
    Order order;
    std::vector<uint32_t> positions;
    mutable std::vector<QueryGrammar::SortKey> keys;
  };

  static std::shared_ptr<const AgentsPart> MakeAgentsPart(const AgentsPart* previous,
                                                          const AgentChanges& changes);
  static std::shared_ptr<const Column> MakeColumn(const std::string& column,
                                                  const Column* previous,
                                                  const AgentChanges& changes);
  // Every agent of `agents` as changed: what a first build repairs.
  static AgentChanges AllChanged(const AgentMap& agents);
  void BuildAgents();
  // The built parts, or null.
  std::shared_ptr<const AgentsPart> BuiltAgents();
  std::map<std::string, std::shared_ptr<const Column>> BuiltColumns();

  const AgentMap& m_agents;
  std::once_flag m_agentsBuilt;
  std::shared_ptr<const AgentsPart> m_agentsPart;
  // Guards the maps and m_agentsPart's pointer, never a build.
  std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<const Column>> m_columns;
};

}  // namespace NTessaview
