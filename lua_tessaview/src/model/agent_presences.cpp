/*
 * Passes each flag change, and the shared interaction maps, first to the presence's own
 * CAgentEntity part and then to the entries of m_children. A child may be a parent presence
 * itself, so one call on a campaign runs through its accounts down to the attention levels, where
 * the plain CAgentEntity method ends it.
 */
#include "agent_presences.h"

namespace NTessaview {

template <class Child>
void CAgentParentPresence<Child>::SetInOnline(bool inOnline, double timestamp) {
  // Must stay qualified: this method hides the base one, and an unqualified call would call itself
  // without end.
  CAgentEntity::SetInOnline(inOnline, timestamp);
  for (auto& child : m_children) child.second.SetInOnline(inOnline, timestamp);
}

template <class Child>
void CAgentParentPresence<Child>::SetOffline(bool isOffline, double timestamp) {
  CAgentEntity::SetOffline(isOffline, timestamp);
  for (auto& child : m_children) child.second.SetOffline(isOffline, timestamp);
}

template <class Child>
void CAgentParentPresence<Child>::SetInBreak(bool inBreak, double timestamp,
                                             const std::string& state) {
  CAgentEntity::SetInBreak(inBreak, timestamp, state);
  for (auto& child : m_children) child.second.SetInBreak(inBreak, timestamp, state);
}

template <class Child>
void CAgentParentPresence<Child>::SetInNoACD(bool inNoACD, double timestamp) {
  CAgentEntity::SetInNoACD(inNoACD, timestamp);
  for (auto& child : m_children) child.second.SetInNoACD(inNoACD, timestamp);
}

template <class Child>
void CAgentParentPresence<Child>::ShareAgentMaps(
    const std::shared_ptr<InteractionMap>& allAgentInteractions,
    const std::shared_ptr<InteractionMap>& allAgentReserves) {
  CAgentEntity::ShareAgentMaps(allAgentInteractions, allAgentReserves);
  for (auto& child : m_children)
    child.second.ShareAgentMaps(allAgentInteractions, allAgentReserves);
}

// The bodies are not in the header, so a new child type needs its own instantiation here or its
// callers fail to link.
template class CAgentParentPresence<CAgentAttentionLevel>;
template class CAgentParentPresence<CAgentAccount>;

}  // namespace NTessaview
