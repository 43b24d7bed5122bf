/*
 * Stores each limit under one joined text key and reads the four levels back by exact lookup,
 * leaving the choice between them to the caller.
 */
#include "interaction_types.h"

#include "logging.h"

namespace NTessaview {

void InteractionTypes::setCapability(int val, const std::string& type, const std::string& vcc,
                                     const std::string& campaign, const std::string& member) {
  // The bars stay even when a part is empty, so a system limit has a key such as "CALL|||".
  const std::string key = type + "|" + vcc + "|" + campaign + "|" + member;
  g_logger->Debug("Setting capability %s=%d", key.c_str(), val);
  m_capability[key] = val;
  m_types.insert(type);
}

int InteractionTypes::lookup(const std::string& key) const {
  auto found = m_capability.find(key);
  return found == m_capability.end() ? -1 : found->second;
}

std::map<std::string, int> InteractionTypes::capability(const std::string& type,
                                                        const std::string& vcc,
                                                        const std::string& campaign,
                                                        const std::string& member) const {
  // No level falls back to another; with empty campaign and member, the first three keys coincide.
  return {{"vcc", lookup(type + "|" + vcc + "||")},
          {"member", lookup(type + "|" + vcc + "|" + campaign + "|" + member)},
          {"campaign", lookup(type + "|" + vcc + "|" + campaign + "|")},
          {"system", lookup(type + "|||")}};
}

std::set<std::string> InteractionTypes::types() const { return m_types; }

}  // namespace NTessaview
