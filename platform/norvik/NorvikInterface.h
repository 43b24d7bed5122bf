// The event-loop host "Norvik" as its modules see it. The host runs Lua on
// one thread and publishes, in the global table `process`:
//   module_api  a full userdata whose block starts with NorvikModuleInterface
//   traceback   a Lua function, the message handler of protected calls
// Native threads queue a call back onto the Lua thread with norvik_post: later
// the host calls package.loaded[module][function](key, lightuserdata(pointer)).
// The pointer passes through untouched; what it refers to, and who frees it,
// is the posting module's business.
//
// Every module that needs the host opens with CheckHost (routewire,
// settingspulse, mibpost; shortwire with HostNeed::Optional) and posts through
// the CHostBinding it gives.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <string>

extern "C" {
struct NorvikModuleInterface {
  int32_t interface_version;  // 1
  // module name, module function name, key, pointer; true when queued.
  bool (*norvik_post)(const char* module, const char* function, int key, void* pointer);
};
}

namespace Norvik {

constexpr int32_t kInterfaceVersion = 1;

// The Lua errors of the load check.
extern const char* const kNeedsNorvik;     // "This module needs to be run by Norvik"
extern const char* const kIncompatible;    // "Incompatible Norvik interface. This module requires version 1."

// What a module keeps of its host: the name it was loaded under (which also
// names its module table, where posts find their functions), a copy of the
// record, and a registry reference to process.traceback.
struct CHostBinding {
  std::string moduleName;
  NorvikModuleInterface api{0, nullptr};
  int tracebackRef = LUA_NOREF;

  bool Present() const { return api.norvik_post != nullptr; }
  // Queues package.loaded[moduleName][function](key, pointer) on the host's
  // Lua thread; any thread may call it. False when the host refused it (or
  // there is no host): the caller still owns what pointer refers to.
  bool Post(const char* function, int key, void* pointer) const;
};

enum class HostNeed { Required, Optional };

// The load check of a module entry, with the entry's arguments on the stack
// (argument 1, the name given to require, becomes moduleName):
//   global "process" not a table            kNeedsNorvik (Optional: a binding
//                                           without host, Present() false)
//   process.module_api not a full userdata  kNeedsNorvik; so is a block
//                                           smaller than the record
//   interface_version other than 1          kIncompatible
// then keeps a registry reference to process.traceback. Failures throw
// std::runtime_error with the exact message: run it under LuaGate's guard.
CHostBinding CheckHost(lua_State* L, HostNeed need);

}  // namespace Norvik
