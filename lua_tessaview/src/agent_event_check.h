// Agent events come from the agent service's timelines in Redis, that is from
// outside; an event is checked whole before any of it is applied.
#pragma once

#include <string>

#include "JSONObject.h"

namespace NTessaview {

// True when `event` carries an "event" text and a finite "timestamp" number.
bool HasEventHeader(const JSONObject& event);
// True when every member that the named event's processing reads is present
// (unless optional) and of its type; otherwise false, with `fault` naming the
// first member that is not.
bool CheckEventMembers(const JSONObject& event, std::string& fault);

}  // namespace NTessaview
