/*
 * Turns a zone's fields into signed hours and minutes and shifts a time by them.
 */
#include "TimeZone.h"

#include "TimeTexts.h"

#include <exception>

namespace Clockwell {

double MoveToZone(double t, const JSONObject& zone) {
  try {
    int offset = zone["offset"].toInt();
    int minutes = zone["minutes"].toInt();
    const bool dst = zone["dst"].toBool();
    // Must precede the daylight hour: offset -1, minutes 30, dst gives -30 minutes and 0 hours.
    if (offset < 0 && minutes > 0) minutes = -minutes;
    if (dst) ++offset;
    return GlobalTime::TimeToDifferentTimeZoneFromDouble(t, minutes, offset);
  } catch (const std::exception&) {
    return t;
  }
}

}  // namespace Clockwell
