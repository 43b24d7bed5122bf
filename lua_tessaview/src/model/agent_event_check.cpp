/*
 * Checks an event by member types alone: object, then text name, then an integer or finite double
 * timestamp, refusing at the first mismatch.
 */
#include "agent_event_check.h"

#include <cmath>

namespace NTessaview {

bool HasEventHeader(const JSONObject& event) {
  if (event.GetType() != JSONObject::JST_OBJ) return false;
  if (event["event"].GetType() != JSONObject::JST_STRING) return false;
  const JSONObject& timestamp = event["timestamp"];
  return timestamp.GetType() == JSONObject::JST_INT ||
         (timestamp.GetType() == JSONObject::JST_DOUBLE && std::isfinite(timestamp.toDouble()));
}

}  // namespace NTessaview
