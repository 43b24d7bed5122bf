// "Client" (settingspulse.Client): a Lua service's configuration control under
// the event-loop host. Events arrive through the object's Lua field "emit".
#pragma once

#include "ConfigurationControlImpl.h"
#include "luagate.h"

#include <memory>

namespace SettingsPulse {

class CLuaConfiguration : public LuaGate::HybridObject<CLuaConfiguration> {
public:
  static const char className[];
  static const RegType methods[];
  static const char* get_full_class_name_T() { return "settingspulse.Client"; }

  // Client(protocol, address, detail)
  explicit CLuaConfiguration(lua_State* L);
  // Lets go of the control without waiting for its thread.
  virtual ~CLuaConfiguration();

  int TriggerInteractionNodeReady(lua_State* L);
  int TriggerInteractionNodeEvent(lua_State* L);
  int TriggerInteractionNodeDown(lua_State* L);
  int AddServiceDependency(lua_State* L);

private:
  std::shared_ptr<CClientLink> m_link;
  CConfigurationControlImpl* m_configuration = nullptr;
};

}  // namespace SettingsPulse
