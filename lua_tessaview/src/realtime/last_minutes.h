// Figures over the last minutes, one set per time window (lapse) configured
// for the VCC, that other services keep in Redis as numbers in text form
// under one key per figure: "RealTime::<lapse><indicator>:<entity part>" for
// the total and "RealTime::<lapse><indicator>ForWorkgroup:<workgroup>:<entity
// part>" per workgroup. All reads of one entity and lapse go in one batch.
#pragma once

#include <list>
#include <map>
#include <string>

#include "CppRedis.h"
#include "campaign.h"

namespace NTessaview {

typedef std::map<std::string, std::list<std::string>> CampaignWorkgroups;

class LastMinutesIndicator {
public:
  LastMinutesIndicator(const std::string& indicator, bool usesWorkgroups, bool allTypes)
      : m_indicator(indicator), m_usesWorkgroups(usesWorkgroups), m_allTypes(allTypes) {}

  // Queues the reads of the total and, when the indicator is read per
  // workgroup, of every workgroup's value. The indicator must stay in place
  // until the batch has run.
  void GetFromRedis(const CppRedis::Connection::Ptr& c, const std::string& lapseWindow,
                    const std::string& entityKey, const std::string& vcc,
                    const std::string& interactionType,
                    const CampaignWorkgroups& campaignWorkgroups);
  // A missing key counts 0; so does a value that is not a number, which is
  // logged instead of failing every later cycle.
  CCampaign::CRealtimeIndicator GetValue(const CampaignWorkgroups& campaignWorkgroups) const;

  const std::string& GetName() const { return m_indicator; }

private:
  std::string m_indicator;
  bool m_usesWorkgroups;
  bool m_allTypes;
  // A list: a place handed to the batch never moves while more are added.
  std::list<std::string> m_values;
};

// True on success; false, with a warning and nothing stored, when the batch
// failed. Redis client exceptions pass through.
bool LoadCampaignLastMinutesData(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                                 const std::string& lapseWindow, const std::string& campaignID,
                                 const std::string& interactionType, CCampaign& campaign);
bool LoadAccountLastMinutesData(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                                const std::string& lapseWindow, const std::string& campaignID,
                                const std::string& accountID, CCampaign::CAccount& account,
                                const CCampaign& campaign);
bool LoadAttentionLevelLastMinutesData(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                                       const std::string& lapseWindow,
                                       const std::string& campaignID,
                                       const std::string& accountID,
                                       const std::string& attentionLevelID,
                                       CCampaign::CAttentionLevel& attentionLevel,
                                       const CCampaign& campaign);

}  // namespace NTessaview
