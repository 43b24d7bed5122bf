// The presence tree of an agent: campaign presences hold account presences,
// which hold attention-level presences. Flags set on a parent reach its whole
// tree, parents before children, at the same time stamp.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "agent_entity.h"

namespace NTessaview {

// The lowest level of the tree. It has no children, so it uses the setters of CAgentEntity as they
// are, with nothing to pass on.
class CAgentAttentionLevel : public CAgentEntity {
public:
  CAgentAttentionLevel() = default;
  CAgentAttentionLevel(const std::string& agent, const std::string& vcc, double logTimestamp,
                       std::shared_ptr<const InteractionTypes> channelLimits,
                       std::shared_ptr<InteractionMap> allAgentInteractions,
                       std::shared_ptr<InteractionMap> allAgentReserves,
                       const std::set<std::string>& accountTypesForAgent, std::string campaign);
};

// Holds its levels by value, so copying an account copies its subtree. A new setter in
// CAgentEntity that must reach the levels needs a forwarding version here and in CAgentCampaign.
class CAgentAccount : public CAgentEntity {
public:
  CAgentAccount() = default;
  CAgentAccount(const std::string& agent, const std::string& vcc, double logTimestamp,
                std::shared_ptr<const InteractionTypes> channelLimits,
                std::shared_ptr<InteractionMap> allAgentInteractions,
                std::shared_ptr<InteractionMap> allAgentReserves,
                const std::set<std::string>& accountTypesForAgent, std::string campaign);

  void AddChild(const std::string& id, const CAgentAttentionLevel& attentionLevel);
  // Gives direct access to the stored levels: a change made through it touches that level only and
  // is not passed to the account or its other levels.
  std::map<std::string, CAgentAttentionLevel>& GetAttentionLevels() { return m_attentionLevels; }
  const std::map<std::string, CAgentAttentionLevel>& GetAttentionLevels() const {
    return m_attentionLevels;
  }
  void AddRequiredSkills(const std::set<std::string>& skills);
  const std::set<std::string>& GetRequiredSkills() const { return m_skills; }

  void SetInOnline(bool inOnline, double timestamp);
  void SetOffline(bool isOffline, double timestamp);
  void SetInBreak(bool inBreak, double timestamp, const std::string& state);
  void SetInNoACD(bool inNoACD, double timestamp);

  void ShareAgentMaps(const std::shared_ptr<InteractionMap>& allAgentInteractions,
                      const std::shared_ptr<InteractionMap>& allAgentReserves);

private:
  // Kept at the account only; nothing here hands the skills down to the attention levels.
  std::set<std::string> m_skills;
  std::map<std::string, CAgentAttentionLevel> m_attentionLevels;
};

// The root of the tree. It knows its accounts only and reaches attention levels through them, so
// each account decides how its own subtree is updated.
class CAgentCampaign : public CAgentEntity {
public:
  CAgentCampaign() = default;
  CAgentCampaign(const std::string& agent, const std::string& vcc, double logTimestamp,
                 std::shared_ptr<const InteractionTypes> channelLimits,
                 std::shared_ptr<InteractionMap> allAgentInteractions,
                 std::shared_ptr<InteractionMap> allAgentReserves,
                 const std::set<std::string>& accountTypesForAgent, std::string campaign);

  void AddChild(const std::string& id, const CAgentAccount& account);
  // A reference to the live map: replacing or erasing an account through it also drops that
  // account's attention levels.
  std::map<std::string, CAgentAccount>& GetAccounts() { return m_accounts; }
  const std::map<std::string, CAgentAccount>& GetAccounts() const { return m_accounts; }

  void SetInOnline(bool inOnline, double timestamp);
  void SetOffline(bool isOffline, double timestamp);
  void SetInBreak(bool inBreak, double timestamp, const std::string& state);
  void SetInNoACD(bool inNoACD, double timestamp);

  void ShareAgentMaps(const std::shared_ptr<InteractionMap>& allAgentInteractions,
                      const std::shared_ptr<InteractionMap>& allAgentReserves);

private:
  std::map<std::string, CAgentAccount> m_accounts;
};

// A tree of states: campaign -> account -> attention level.
struct AgentState {
  // Lets children[id] create a missing node, which then has an empty state and no children.
  AgentState() = default;
  // Explicit, so that a plain string is not silently taken for a tree node.
  explicit AgentState(const std::string& state) : state(state) {}

  std::string state;
  std::map<std::string, AgentState> children;
};

// A tree of assigned-interaction counts.
struct AssignedInteractionsAccountAL {
  AssignedInteractionsAccountAL() = default;
  explicit AssignedInteractionsAccountAL(int interactions) : interactions(interactions) {}

  // Starts at 0, so a node first made by children[id] can be counted up at once.
  int interactions = 0;
  // The counts of a node and its children are separate values: nothing here adds the children up
  // into the parent.
  std::map<std::string, AssignedInteractionsAccountAL> children;
};

// Key of assigned-interaction counts: by type, then by campaign, byte-wise.
struct TypeCampaign {
  TypeCampaign(const std::string& type, const std::string& campaign)
      : type(type), campaign(campaign) {}
  // The campaign decides only between equal types: {"chat", "b"} comes before {"voice", "a"}, and
  // {"chat", "a"} before {"chat", "b"}. Keys equal in both parts are not less either way, so a map
  // holds one entry for them.
  bool operator<(const TypeCampaign& other) const {
    return type != other.type ? type < other.type : campaign < other.campaign;
  }

  std::string type;
  std::string campaign;
};

}  // namespace NTessaview
