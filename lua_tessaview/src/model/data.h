// The supervisor data model: helpers, presences, agents, campaigns and VCCs.
#pragma once

#include "agent.h"
#include "agent_entity.h"
#include "agent_presences.h"
#include "campaign.h"
#include "caseless_map.h"
#include "helpers.h"
#include "interaction_types.h"
#include "lua_fields.h"
#include "schedule.h"
#include "vcc_data.h"
