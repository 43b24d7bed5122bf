/*
 * Keeps one host binding for the process behind a mutex, passed in and out by copy; the latest
 * store wins.
 */
#include "ModuleHost.h"

#include <mutex>

namespace Mibpost {

namespace {
std::mutex s_hostMutex;
Norvik::CHostBinding s_host;  // guarded by s_hostMutex
}  // namespace

void KeepModuleHost(const Norvik::CHostBinding& host) {
  std::lock_guard<std::mutex> lock(s_hostMutex);
  s_host = host;
}

Norvik::CHostBinding ModuleHost() {
  std::lock_guard<std::mutex> lock(s_hostMutex);
  return s_host;
}

}  // namespace Mibpost
