#include "campaign_realtime.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include "interaction_counters.h"
#include "last_minutes.h"
#include "logging.h"

namespace NTessaview {

namespace {

bool LoadCampaign(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                  const std::set<std::string>& lapses, const std::string& campaignID,
                  CCampaign& campaign) {
  // A copy: the loaders write into the campaign's own map.
  const std::map<std::string, CCampaign::CInteractions> types = campaign.GetInteractions();
  for (const auto& type : types) {
    if (!LoadCampaignInteractions(c, vcc, campaignID, type.first, campaign)) return false;
    for (const std::string& lapse : lapses)
      if (!LoadCampaignLastMinutesData(c, vcc, lapse, campaignID, type.first, campaign))
        return false;
  }
  for (auto& account : campaign.GetConfiguredAccounts()) {
    if (!LoadAccountInteractions(c, vcc, campaignID, account.first, account.second, campaign))
      return false;
    for (const std::string& lapse : lapses)
      if (!LoadAccountLastMinutesData(c, vcc, lapse, campaignID, account.first, account.second,
                                      campaign))
        return false;
    for (auto& level : account.second.GetAttentionLevels()) {
      if (!LoadAttentionLevelInteractions(c, vcc, campaignID, account.first, level.first,
                                          level.second, campaign))
        return false;
      for (const std::string& lapse : lapses)
        if (!LoadAttentionLevelLastMinutesData(c, vcc, lapse, campaignID, account.first,
                                               level.first, level.second, campaign))
          return false;
    }
  }
  return true;
}

}  // namespace

bool LoadCampaignRealtime(const CppRedis::Pool::Ptr& redisPool, caseless_map<vccdata_ptr>& vccs) {
  const boost::posix_time::ptime start = boost::posix_time::microsec_clock::universal_time();
  logTime("CPollingThread: Begin Loading campaigns' realtime data.", start, "PROFILE");
  CppRedis::Connection::Ptr c = redisPool->GetConnection();
  for (auto& vcc : vccs) {
    if (!vcc.second) continue;
    const std::set<std::string>& lapses = vcc.second->GetRealtimeLapses();
    for (auto& campaign : vcc.second->GetCampaigns())
      if (!LoadCampaign(c, vcc.first, lapses, campaign.first, campaign.second)) return false;
  }
  logTime("CPollingThread: End Loading campaigns' realtime data.", start, "INFO");
  return true;
}

}  // namespace NTessaview
