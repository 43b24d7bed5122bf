// Any bytes as the outbound engine's reply to the indicator exchange, read as
// the dialer realtime phase reads it: the result checked, then the
// indicators per channel, per account and the processing agents stored into
// a campaign with one account of two attention levels and two logged-in
// agents, whose reserves move the counters. A reply the phase
// refuses is a std::exception; nothing may crash or leak.
#include <cstdint>
#include <string>

#include "Quillet.h"
#include "dialer_realtime.h"
#include "logging.h"
#include "realtime_agents.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

const double kNow = 200000;

CVCCData North() {
  CVCCData north("north");
  CCampaign sales = Campaign("sales").Account("phone", "CALL").AL("vip").AL("std").Build();
  sales.SetConfiguredAccountsTypes({"CALL"});
  north.AddCampaign("sales", sales);
  CampaignMap& campaigns = north.GetCampaigns();
  for (const char* id : {"ann", "bob"}) {
    north.GetAgents()[id] = NorthAgent(id, "sales", {"vip"});
    campaigns["sales"].AddAgent(id, {"vip"});
    Apply(north.GetAgents()[id], campaigns, {LoginOn(kNow - 500, {"sales"})});
  }
  return north;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Quillet::SetDefaults(Quillet::LEVEL_ALL, 0, 0);
  g_logger.reset(new NLibQuillet2Cpp::CLogger("Tessaview"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JSONObject reply;
  try {
    reply = JSONObject::StaticParse(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
    return 0;
  }
  // The service client hands on objects only.
  if (reply.GetType() != JSONObject::JST_OBJ) return 0;
  try {
    const JSONObject indicators = IndicatorsOfSwapReply(reply);
    // A copy shares the records and copies each one on its first change.
    static const CVCCData prototype = North();
    CVCCData north = prototype;
    CampaignMap& campaigns = north.GetCampaigns();
    SetDialerRealtimeForCampaign("north", campaigns.Edit("sales"), indicators, north.GetAgents(),
                                 campaigns);
  } catch (const std::exception&) {
  }
  return 0;
}
