/*
 * Keeps the process-wide load record behind a mutex, with the mode and error handler also readable
 * without it. RecordLoad fills what the others read.
 */
#include "ModuleState.h"

#include <mutex>

namespace Shortwire {

namespace {

constexpr int kPostKey = 90;

std::mutex s_mutex;
std::string s_moduleName;
Norvik::CHostBinding s_host;
std::atomic<bool> s_runningWithNorvik{false};
std::atomic<int> s_pcallErrorHandler{LUA_NOREF};

}  // namespace

bool RunningWithNorvik() { return s_runningWithNorvik.load(); }

std::string LibraryName() {
  std::lock_guard<std::mutex> lock(s_mutex);
  return s_runningWithNorvik ? s_moduleName : std::string("shortwire");
}

int PcallErrorHandler() { return s_pcallErrorHandler.load(); }

void RecordLoad(const std::string& moduleName, const Norvik::CHostBinding* host) {
  std::lock_guard<std::mutex> lock(s_mutex);
  s_moduleName = moduleName;
  // A later load without a host replaces the name but leaves the mode and binding.
  if (!host) return;
  s_host = *host;
  s_host.moduleName = moduleName;
  s_pcallErrorHandler = host->tracebackRef;
  s_runningWithNorvik = true;
}

bool PostToHost(void* pointer) {
  Norvik::CHostBinding host;
  {
    // Copied here so that Post runs without holding s_mutex.
    std::lock_guard<std::mutex> lock(s_mutex);
    host = s_host;
    host.moduleName = s_moduleName;
  }
  return host.Post("NorvikCallback_exec", kPostKey, pointer);
}

}  // namespace Shortwire
