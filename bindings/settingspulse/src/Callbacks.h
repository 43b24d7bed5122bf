// What the control's thread hands to the Lua thread: a callback holding
// copies of one event's values, posted to the host and run by the module
// function CallbackHandler.
#pragma once

#include "ConfigurationControlImpl.h"
#include "JSONObject.h"
#include "NorvikInterface.h"

#include <memory>
#include <string>

namespace SettingsPulse {

struct CCallback {
  enum Kind { kInitialConfiguration, kConfigurationChange, kError };
  Kind kind;
  std::shared_ptr<CClientLink> link;
  JSONObject json;    // the configuration, or the difference
  JSONObject config;  // the whole configuration of a change
  std::string text;   // the error text
};

// The host this module posts to, kept at load.
void KeepHost(const Norvik::CHostBinding& host);

// Keeps the registry reference to process.traceback as this Lua state's
// message handler of events, releasing the reference.
void KeepTraceback(lua_State* L, int reference);

// Any thread: posts the callback for a Client that Lua still holds, else (or
// when the host refuses it) frees it.
void Post(CCallback* callback);

// require's module function, called by the host on the Lua thread.
int CallbackHandler(lua_State* L);

}  // namespace SettingsPulse
