// Moving a cluster time to a time zone given as {offset = hours, minutes =
// minutes, dst = boolean}. A zone of -3 hours 30 minutes reads offset -3,
// minutes 30: the minutes take the sign of a negative offset. Daylight saving
// time adds one hour.
#pragma once

#include "JSONObject.h"

namespace Clockwell {

// t moved to the zone; t itself when the zone cannot be read.
double MoveToZone(double t, const JSONObject& zone);

}  // namespace Clockwell
