/*
 * Reads with find, because operator[] cannot run on a const map.
 */
#include "vcc_data.h"

namespace NTessaview {

int CVCCData::GetAgentHistoricalLogin(const std::string& lapse) const {
  auto logins = m_agentHistoricalLogins.find(lapse);
  return logins == m_agentHistoricalLogins.end() ? 0 : logins->second;
}

}  // namespace NTessaview
