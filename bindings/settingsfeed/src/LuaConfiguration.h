// "Client": a Lua service's handle on the configuration control of its node
// type and instance name. Lua asks ConfigurationHasChanged whenever it likes.
#pragma once

#include "ConfigurationControlImpl.h"
#include "JSONObject.h"
#include "luagate.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace SettingsFeed {

class CLuaConfiguration : public LuaGate::HybridObject<CLuaConfiguration> {
public:
  static const char className[];
  static const RegType methods[];

  // Client(type, configServerIP, detail, protocol, serviceIP, servicePort [, instanceName])
  explicit CLuaConfiguration(lua_State* L);
  virtual ~CLuaConfiguration() = default;

  int TriggerInteractionNodeReady(lua_State* L);
  int TriggerInteractionNodeDown(lua_State* L);
  int ConfigurationHasChanged(lua_State* L);
  int AddServiceDependency(lua_State* L);

  // Whether a change reported this long ago is old enough that the whole
  // configuration is compared afresh with an empty value.
  static bool WholeConfigurationDue(std::chrono::steady_clock::duration sinceLastChange);

private:
  std::shared_ptr<CConfigurationControlImpl> m_configuration;
  JSONObject m_last_seen_config;
  std::recursive_mutex m_lock;
  std::chrono::steady_clock::time_point m_last_update_time;
};

}  // namespace SettingsFeed
