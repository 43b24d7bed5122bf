// Agent events come from the agent service's timelines in Redis, that is from
// outside. Only an event that cannot be read at all is refused; every member
// after the header is read leniently (a mistyped text reads as empty, a
// mistyped number as 0, a missing object as empty), so that an odd login is
// still a login.
#pragma once

#include "JSONObject.h"

namespace NTessaview {

// True when `event` is an object with an "event" text and a finite
// "timestamp" number.
bool HasEventHeader(const JSONObject& event);

}  // namespace NTessaview
