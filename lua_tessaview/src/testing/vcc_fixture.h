// Whole VCCs for tests, written as JSON. Every member is optional:
//
// {
//   "vcc": "v1",
//   "channelLimits": [{"type": "CALL", "vcc": "v1", "campaign": "", "member": "", "limit": 2}],
//   "campaigns": {
//     "c1": {"name": "Sales", "zone": [5, 30], "alwaysValid": false, "start": 0, "end": 0,
//            "capacities": {"CALL": 1},
//            "schedule": {"name": "office",
//                         "days": {"1": "09:00-17:00", "2": "09:00-12:00,13:00-17:00"},
//                         "specialDays": {
//                           "2026-12-25": {"overrides": true, "periods": ""},
//                           "--02-29": {"overrides": false, "periods": "10:00-11:00"}}},
//            "accounts": {"a1": {"type": "CALL", "name": "Inbound", "skills": ["es"],
//                                "attentionLevels": ["al1", "al2"]}}}
//   },
//   "agents": {
//     "ag1": {"name": "Ann Lee", "nameParts": {"Name": "Ann"}, "state": "OFFLINE",
//             "workgroup": "wg1", "defaultCampaign": "c1", "phone": "", "role": "agent",
//             "skills": {"es": 1},
//             "permissions": {"c1@v1": {"interaction": true, "supervisor": false}},
//             "attentionLevels": {"c1": ["al1"]},
//             "presences": {"c1": 1000},
//             "interactions": [{"id": "i1", "type": "CALL", "campaign": "c1", "account": "a1",
//                               "attentionLevel": "al1", "initiative": "INBOUND",
//                               "assignedSince": 1000, "state": "Taken"}],
//             "reserves": [ same form as "interactions" ]}
//   }
// }
//
// Days of the week count from 0 (Sunday); "--MM-DD" is a special day of every
// year. An agent's account types on a campaign are the campaign's configured
// types, for every campaign it has permissions or a presence on. "presences"
// puts the agent on a campaign at the given time, as a campaign-assignment
// event would; interactions and reserves then go to the campaign, account and
// attention-level presences they name.
#pragma once

#include <memory>
#include <string>

#include "builders.h"

namespace NTessaviewTest {

struct VccFixture {
  std::string vcc;
  std::shared_ptr<const InteractionTypes> channelLimits;
  CampaignMap campaigns;
  AgentMap agents;
};

VccFixture ParseVccFixture(const std::string& jsonText);
VccFixture LoadVccFixture(const std::string& path);

}  // namespace NTessaviewTest
