// A campaign of a VCC as configured: zone, validity window, schedule, channel
// capacities and its accounts with their attention levels and skills.
#pragma once

#include <map>
#include <set>
#include <string>

#include "schedule.h"

namespace NTessaview {

// A value type: accounts, levels and skills are held by value, so copying a campaign copies its
// whole configuration. The constructor takes the campaign's own settings; accounts and their types
// come afterwards through the setters.
class CCampaign {
public:
  // The common part of an account and an attention level.
  class CCampaignEntity {
  public:
    CCampaignEntity() = default;
    CCampaignEntity(const std::string& id, const std::string& accountType);

    const std::string& GetId() const { return m_id; }
    const std::string& GetName() const { return m_name; }  // never set: an account has its own
    const std::string& GetType() const { return m_accountType; }

  protected:
    std::string m_id;
    std::string m_name;
    std::string m_accountType;
  };

  class CAttentionLevel : public CCampaignEntity {
  public:
    CAttentionLevel() = default;
    CAttentionLevel(const std::string& id, const std::string& accountType);
  };

  class CAccount : public CCampaignEntity {
  public:
    CAccount() = default;
    CAccount(const std::string& id, const std::string& accountType);

    // This setter and the next replace what was there, so a caller that wants to add one item must
    // pass the full collection or edit it through the non-const getter.
    void SetRequiredSkills(const std::set<std::string>& skills) { m_reqSkills = skills; }
    void SetAttentionLevels(const std::map<std::string, CAttentionLevel>& attentionLevels) {
      m_attentionLevels = attentionLevels;
    }
    void SetAccountName(const std::string& name) { m_name = name; }
    // Hides the base getter, which is not virtual. The static type therefore decides: on a
    // CAccount this returns the name given to SetAccountName, while through a CCampaignEntity
    // reference the base's own field is read.
    const std::string& GetName() const { return m_name; }
    std::set<std::string>& GetRequiredSkills() { return m_reqSkills; }
    const std::set<std::string>& GetRequiredSkills() const { return m_reqSkills; }
    std::map<std::string, CAttentionLevel>& GetAttentionLevels() { return m_attentionLevels; }
    const std::map<std::string, CAttentionLevel>& GetAttentionLevels() const {
      return m_attentionLevels;
    }

  private:
    // A second field beside the base's m_name, which it hides within this class.
    std::string m_name;
    std::set<std::string> m_reqSkills;
    std::map<std::string, CAttentionLevel> m_attentionLevels;
  };

  CCampaign();
  CCampaign(const std::string& id, const std::string& name, const std::string& timezoneID,
            const CTimeZone& timezone, bool alwaysValid, double startTime, double endTime,
            const CSchedule& schedule,
            const std::map<std::string, int>& interactionCapacityPerType);

  // The types are stored as given and are not derived from the accounts, nor checked against them.
  // Code that changes one collection has to keep the other in step.
  void SetConfiguredAccountsTypes(const std::set<std::string>& types) { m_accountsTypes = types; }
  void SetConfiguredAccounts(const std::map<std::string, CAccount>& accounts) {
    m_accounts = accounts;
  }
  const std::string& GetId() const { return m_id; }
  const std::string& GetName() const { return m_name; }
  // Makes an id that tells apart campaigns of the same id in different VCCs: "sales" in "v1" gives
  // "sales@v1".
  std::string GetIdAtVCC(const std::string& vcc) const { return m_id + "@" + vcc; }
  const CTimeZone& GetTimeZone() const { return m_timezone; }
  std::set<std::string>& GetAccountConfiguredTypes() { return m_accountsTypes; }
  const std::set<std::string>& GetAccountConfiguredTypes() const { return m_accountsTypes; }
  std::map<std::string, CAccount>& GetConfiguredAccounts() { return m_accounts; }
  const std::map<std::string, CAccount>& GetConfiguredAccounts() const { return m_accounts; }

private:
  std::string m_id;
  std::string m_name;
  std::string m_timezoneID;
  CTimeZone m_timezone;
  // This flag and the two times have no initializer here, so their first values must come from the
  // constructors.
  bool m_alwaysValid;
  double m_startTime;  // campaign-local seconds; 0 = no start
  double m_endTime;    // 0 = no end
  CSchedule m_schedule;
  std::set<std::string> m_accountsTypes;
  std::map<std::string, int> m_interactionCapacityPerType;
  std::map<std::string, CAccount> m_accounts;
};

}  // namespace NTessaview
