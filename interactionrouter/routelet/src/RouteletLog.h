// The module's logger, application name "Routelet".
#pragma once

#include "libQuillet2Cpp.h"

namespace Routelet {

NLibQuillet2Cpp::CLogger& Logger();

}  // namespace Routelet
