// VCC fixtures for the filter views: the JSON format of vcc_fixture.h, with
// each attention level mapped to the accounts that carry it, plus
//   "campaigns": {"c1": {..., "agents": ["ag1", "ghost"]}}   agents listed on
//       the campaign (on every account and on the agent's attention levels
//       there; ids without a record stay listed)
//   "agents": {"ag1": {..., "events": [{"event": "AgentLogin", ...}]}}
//       agent-service events replayed in order
//   "campaignLive": {"c1": {...}}   live campaign figures (campaign_live.h)
#pragma once

#include <string>

#include "vcc_data.h"
#include "vcc_fixture.h"

namespace NTessaviewTest {

NTessaview::vccdata_ptr ParseFilterFixture(const std::string& jsonText);
NTessaview::vccdata_ptr LoadFilterFixture(const std::string& path);

}  // namespace NTessaviewTest
