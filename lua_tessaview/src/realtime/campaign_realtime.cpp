/*
 * Refreshes the queue counters and last-minutes figures of every campaign from Redis. For each
 * campaign the loaders fill a scratch copy, first per interaction type, then per account and
 * attention level; the copy is compared with the current record and stored only if a figure
 * differs. A failed read ends the whole run at once, and the campaign being read then keeps its
 * previous record.
 */
#include "campaign_realtime.h"

#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "interaction_counters.h"
#include "last_minutes.h"
#include "logging.h"

namespace NTessaview {

namespace {

// Each level is read the same way: its counters once, then its indicators for each lapse. False
// means `campaign` may be partly filled, so the caller must drop it.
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

// What the loads above write: the counters and realtime sets of the campaign
// and of each of its accounts and attention levels.
bool SameEntityFigures(const CCampaign::CCampaignEntity& a, const CCampaign::CCampaignEntity& b) {
  // Any figure the loaders learn to write must be compared here too; otherwise a change in that
  // figure alone would be taken for no change and lost.
  return a.GetInteractions() == b.GetInteractions() && a.GetRealtime() == b.GetRealtime();
}

// Walks both account maps in step, which works because they are ordered by name. The sizes are
// compared first, so the second iterator cannot run past its end.
bool SameFigures(const CCampaign& a, const CCampaign& b) {
  if (!(a.GetInteractions() == b.GetInteractions() && a.GetRealtimeRef() == b.GetRealtimeRef()) ||
      a.GetConfiguredAccounts().size() != b.GetConfiguredAccounts().size())
    return false;
  auto other = b.GetConfiguredAccounts().begin();
  for (const auto& account : a.GetConfiguredAccounts()) {
    if (account.first != other->first || !SameEntityFigures(account.second, other->second) ||
        account.second.GetAttentionLevels().size() != other->second.GetAttentionLevels().size())
      return false;
    auto otherLevel = other->second.GetAttentionLevels().begin();
    for (const auto& level : account.second.GetAttentionLevels())
      if (!SameEntityFigures(level.second, (otherLevel++)->second)) return false;
    // Moved on only after the levels are done, as `otherLevel` comes from this account.
    ++other;
  }
  return true;
}

}  // namespace

bool LoadCampaignRealtime(const CppRedis::Pool::Ptr& redisPool, caseless_map<vccdata_ptr>& vccs) {
  const boost::posix_time::ptime start = boost::posix_time::microsec_clock::universal_time();
  logTime("CPollingThread: Begin Loading campaigns' realtime data.", start, "PROFILE");
  // One connection serves all VCCs and campaigns of the run.
  CppRedis::Connection::Ptr c = redisPool->GetConnection();
  for (auto& vcc : vccs) {
    if (!vcc.second) continue;
    const std::set<std::string>& lapses = vcc.second->GetRealtimeLapses();
    CampaignMap& campaigns = vcc.second->GetCampaigns();
    // Names are collected first because `Set` below changes the map, which must not happen while
    // it is being iterated.
    std::vector<std::string> names;
    for (const auto& campaign : campaigns) names.push_back(campaign.first);
    for (const std::string& name : names) {
      // Read into a scratch copy; the record is replaced only when its
      // figures moved, so that an idle campaign stays shared with the
      // published copy.
      CCampaign scratch = campaigns.at(name);
      // Leaving here discards the scratch copy, so a half-read campaign never replaces its record;
      // campaigns already stored stay as they are.
      if (!LoadCampaign(c, vcc.first, lapses, name, scratch)) return false;
      // The comparison is finished before the scratch copy is moved from.
      if (!SameFigures(scratch, campaigns.at(name))) campaigns.Set(name, std::move(scratch));
    }
  }
  logTime("CPollingThread: End Loading campaigns' realtime data.", start, "INFO");
  return true;
}

}  // namespace NTessaview
