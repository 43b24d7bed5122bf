// Agent events for tests, as the agent service writes them to its timelines.
#pragma once

#include <string>

#include "JSONObject.h"

namespace NTessaviewTest {

// {"event": name, "timestamp": t, <members>}, `members` written as JSON
// members without the braces.
JSONObject Ev(const std::string& name, double t, const std::string& members = "");

}  // namespace NTessaviewTest
