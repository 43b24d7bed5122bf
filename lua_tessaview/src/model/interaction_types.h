// The configured channel limits: how many interactions of a type an agent may
// hold at once, for the system, a VCC, a campaign or one member on a campaign.
// Filled once by the loader, then shared read-only by every agent presence.
#pragma once

#include <map>
#include <set>
#include <string>

namespace NTessaview {

class InteractionTypes {
public:
  InteractionTypes() = default;

  // Empty texts stand for the levels that do not apply; ids compare with case.
  void setCapability(int val, const std::string& type, const std::string& vcc,
                     const std::string& campaign, const std::string& member);
  // Exactly the entries "vcc", "member", "campaign" and "system"; -1 when that
  // level has no limit.
  std::map<std::string, int> capability(const std::string& type, const std::string& vcc,
                                        const std::string& campaign,
                                        const std::string& member) const;
  std::set<std::string> types() const;

private:
  int lookup(const std::string& key) const;

  std::map<std::string, int> m_capability;  // "type|vcc|campaign|member" -> limit
  std::set<std::string> m_types;
};

}  // namespace NTessaview
