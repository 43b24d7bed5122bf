// The event-loop host of the process as the last load of mibpost found it;
// each reporter keeps the copy it was made with.
#pragma once

#include <NorvikInterface.h>

namespace Mibpost {

void KeepModuleHost(const Norvik::CHostBinding& host);
Norvik::CHostBinding ModuleHost();

}  // namespace Mibpost
