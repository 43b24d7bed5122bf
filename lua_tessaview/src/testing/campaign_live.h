// Live campaign figures for tests and benchmarks, written as JSON over a VCC
// fixture's campaigns (every member optional):
//
// {"c1": {
//    "agents": {"ann": ["vip"]},            on the campaign and every account, with these levels
//    "workgroups": {"wg1": ["ann"]},
//    "interactions": {"CALL": INTERACTIONS},
//    "realtime": {"Last15Minutes": {"CALL": {"InboundCreated": 3}}},
//    "accounts": {"phone": {"interactions": INTERACTIONS,
//                           "realtime": {"Last15Minutes": {"InboundCreated": 2}},
//                           "attentionLevels": {"vip": {"interactions": ..., "realtime": ...}}}}}}
//
// INTERACTIONS: {"inbound": [assigned, waiting, queued, processFlow, oldestWaiting],
//                "outbound": [...], "inboundByWorkgroup": {"wg1": 2}, "outboundByWorkgroup": {...}}
// A realtime value is a total, or {"total": 3, "byWorkgroup": {"wg1": 1}}.
#pragma once

#include <string>

#include "vcc_fixture.h"

namespace NTessaviewTest {

void ApplyCampaignLive(CampaignMap& campaigns, const JSONObject& live);

// Maps each attention level to the accounts that carry it, as the
// configuration load does.
void MapAttentionLevels(CampaignMap& campaigns);

// A VCC fixture (vcc_fixture.h) with its attention levels mapped and the live
// figures applied.
VccFixture LiveVccFixture(const std::string& vccJson, const std::string& liveJson);

}  // namespace NTessaviewTest
