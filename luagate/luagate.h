#pragma once
// The Lua object bridge in one include: module set-up, argument checks, the
// exception boundary and the four object kinds.

#include "lgBridgeConfig.h"
#include "lgException.h"
#include "lgGuard.h"
#include "lgHybridObject.h"
#include "lgHybridObjectWithProperties.h"
#include "lgRawObject.h"
#include "lgRawObjectWithProperties.h"
#include "lgTypeChecks.h"
