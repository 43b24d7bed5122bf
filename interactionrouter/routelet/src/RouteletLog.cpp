/*
 * Builds the module's logger on first use and returns that same instance afterwards.
 */
#include "RouteletLog.h"

namespace Routelet {

NLibQuillet2Cpp::CLogger& Logger() {
  static NLibQuillet2Cpp::CLogger s_logger("Routelet");
  return s_logger;
}

}  // namespace Routelet
