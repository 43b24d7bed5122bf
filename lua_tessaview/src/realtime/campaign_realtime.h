// The first realtime phase of a polling cycle: the queue counters and the
// last-minutes indicators of every campaign (per interaction type), account
// and attention level of every VCC, read from the main Redis server.
#pragma once

#include "CppRedis.h"
#include "caseless_map.h"
#include "vcc_data.h"

namespace NTessaview {

// True when every read succeeded; false at the first failed batch (entities
// read before it keep their fresh figures). Exceptions pass through.
bool LoadCampaignRealtime(const CppRedis::Pool::Ptr& redisPool, caseless_map<vccdata_ptr>& vccs);

}  // namespace NTessaview
