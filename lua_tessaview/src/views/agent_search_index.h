// What SearchAgents keeps of one published VCC copy, which never changes:
// the agents as a flat array with the texts "SomeName" searches upper-cased, the agents
// of each campaign key, and for each order that does not depend on the request (the agent's texts, and
// the login time, whose seconds-since differ between agents by the same
// amount at any request time), every agent's rank and the agents pre-sorted
// both ways. Each part is built when a request first needs it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "query_grammar.h"
#include "vcc_data.h"

namespace NTessaview {

class CAgentSearchIndex {
public:
  struct Order {
    // Agents whose keys compare equal share a rank; lower ranks sort first.
    std::unordered_map<const CAgent*, uint32_t> rank;
    // By rank, ties by upper-cased id; and by rank reversed, ties by id.
    std::vector<const CAgent*> ascending;
    std::vector<const CAgent*> descending;
  };
  typedef std::function<QueryGrammar::SortKey(const CAgent&)> KeyOf;
  // Id, the four name parts, the three joined forms and the full name.
  typedef std::array<std::string, 9> NameTexts;
  static NameTexts ReadNameTexts(const CAgent& agent);

  explicit CAgentSearchIndex(const AgentMap& agents) : m_agents(agents) {}

  // Whether sorting by `column` gives the same order at any request time
  // and in any campaign scope.
  static bool IsRequestFree(const std::string& column);
  // The order of a request-free column; `keyOf` reads its key.
  const Order& GetOrder(const std::string& column, const KeyOf& keyOf);
  // Every agent, in map order; the agents' positions there index the rest.
  const std::vector<const CAgent*>& All();
  // Positions of the agents whose permissions name `campaignKey`
  // ("<id>@<vcc>") exactly, ascending.
  const std::vector<uint32_t>& Members(const std::string& campaignKey);
  const NameTexts& UpperNameTexts(uint32_t position) const { return m_upperNameTexts[position]; }

private:
  void BuildAgents();

  const AgentMap& m_agents;
  std::once_flag m_agentsBuilt;
  std::vector<const CAgent*> m_all;
  std::vector<NameTexts> m_upperNameTexts;
  std::unordered_map<std::string, std::vector<uint32_t>> m_members;
  std::mutex m_mutex;
  std::map<std::string, std::unique_ptr<Order>> m_orders;
};

}  // namespace NTessaview
