/*
 * Builds one event from JSON member text; name and timestamp are set after parsing, so they
 * override members of the same name.
 */
#include "events.h"

namespace NTessaviewTest {

JSONObject Ev(const std::string& name, double t, const std::string& members) {
  JSONObject event = JSONObject::StaticParse("{" + members + "}");
  event["event"] = JSONObject(name);
  event["timestamp"] = JSONObject(t);
  return event;
}

}  // namespace NTessaviewTest
