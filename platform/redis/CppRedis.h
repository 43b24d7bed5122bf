// The Redis client: pools, connections with batched commands, score bounds
// and the lock helpers.
#pragma once

#include "Bounds.h"
#include "Connection.h"
#include "Helpers.h"
#include "Pool.h"
#include "RedisError.h"
