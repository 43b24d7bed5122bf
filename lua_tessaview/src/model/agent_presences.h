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

class CAgentAttentionLevel : public CAgentEntity {
public:
  using CAgentEntity::CAgentEntity;
};

// A presence with children by id: each flag set on it, and the shared maps,
// reach the children too, after the presence itself.
template <class Child>
class CAgentParentPresence : public CAgentEntity {
public:
  using CAgentEntity::CAgentEntity;

  void AddChild(const std::string& id, const Child& child) {
    m_children.insert_or_assign(id, child);
  }

  void SetInOnline(bool inOnline, double timestamp);
  void SetOffline(bool isOffline, double timestamp);
  void SetInBreak(bool inBreak, double timestamp, const std::string& state);
  void SetInNoACD(bool inNoACD, double timestamp);

  void ShareAgentMaps(const std::shared_ptr<InteractionMap>& allAgentInteractions,
                      const std::shared_ptr<InteractionMap>& allAgentReserves);

protected:
  std::map<std::string, Child> m_children;
};

class CAgentAccount : public CAgentParentPresence<CAgentAttentionLevel> {
public:
  using CAgentParentPresence::CAgentParentPresence;

  std::map<std::string, CAgentAttentionLevel>& GetAttentionLevels() { return m_children; }
  const std::map<std::string, CAgentAttentionLevel>& GetAttentionLevels() const {
    return m_children;
  }
  void AddRequiredSkills(const std::set<std::string>& skills) { m_skills = skills; }
  const std::set<std::string>& GetRequiredSkills() const { return m_skills; }

private:
  std::set<std::string> m_skills;
};

class CAgentCampaign : public CAgentParentPresence<CAgentAccount> {
public:
  using CAgentParentPresence::CAgentParentPresence;

  std::map<std::string, CAgentAccount>& GetAccounts() { return m_children; }
  const std::map<std::string, CAgentAccount>& GetAccounts() const { return m_children; }
};

// A tree of states: campaign -> account -> attention level.
struct AgentState {
  AgentState() = default;
  explicit AgentState(const std::string& state) : state(state) {}

  std::string state;
  std::map<std::string, AgentState> children;
};

// A tree of assigned-interaction counts.
struct AssignedInteractionsAccountAL {
  AssignedInteractionsAccountAL() = default;
  explicit AssignedInteractionsAccountAL(int interactions) : interactions(interactions) {}

  int interactions = 0;
  std::map<std::string, AssignedInteractionsAccountAL> children;
};

// Key of assigned-interaction counts: by type, then by campaign, byte-wise.
struct TypeCampaign {
  TypeCampaign(const std::string& type, const std::string& campaign)
      : type(type), campaign(campaign) {}
  bool operator<(const TypeCampaign& other) const {
    return type != other.type ? type < other.type : campaign < other.campaign;
  }

  std::string type;
  std::string campaign;
};

}  // namespace NTessaview
