/*
 * Holds the constructors of a campaign and its nested entities, which store configuration only;
 * live figures such as agent counts begin at zero or empty and are filled in later through the
 * setters.
 */
#include "campaign.h"

namespace NTessaview {

CCampaign::CCampaignEntity::CCampaignEntity(const std::string& id, const std::string& accountType)
    : m_id(id), m_accountType(accountType) {}

CCampaign::CAttentionLevel::CAttentionLevel(const std::string& id, const std::string& accountType)
    : CCampaignEntity(id, accountType) {}

// The account's own name stays empty until SetAccountName is called.
CCampaign::CAccount::CAccount(const std::string& id, const std::string& accountType)
    : CCampaignEntity(id, accountType) {}

// Zero start and end times mean no bounds, but the campaign is not marked always valid.
CCampaign::CCampaign()
    : m_alwaysValid(false), m_startTime(0), m_endTime(0), m_schedule(std::string()) {}

CCampaign::CCampaign(const std::string& id, const std::string& name,
                     const std::string& timezoneID, const CTimeZone& timezone, bool alwaysValid,
                     double startTime, double endTime, const CSchedule& schedule,
                     const std::map<std::string, int>& interactionCapacityPerType)
    : m_id(id),
      m_name(name),
      m_timezoneID(timezoneID),
      m_timezone(timezone),
      m_alwaysValid(alwaysValid),
      m_startTime(startTime),
      m_endTime(endTime),
      m_schedule(schedule),
      m_interactionCapacityPerType(interactionCapacityPerType) {}

}  // namespace NTessaview
