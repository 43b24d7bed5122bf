// The configuration control of one settingspulse "Client". Its events run on
// the control's thread: each is copied into a callback and posted to the host,
// which hands it back to Lua on the Lua thread.
#pragma once

#include "ConfigurationControl.h"

#include <atomic>
#include <memory>

namespace SettingsPulse {

class CLuaConfiguration;

// The Client as its control sees it. The Client clears it when Lua collects
// the Client; the control, and callbacks already posted, then find nobody.
struct CClientLink {
  std::atomic<CLuaConfiguration*> client{nullptr};
};

class CConfigurationControlImpl : public CConfigurationControl {
public:
  // Takes the source over and starts reading it.
  CConfigurationControlImpl(CConfigurationConnection* source, std::shared_ptr<CClientLink> link);
  ~CConfigurationControlImpl() override;

  void OnInitialConfiguration(JSONObject config) override;
  void OnConfigurationChange(JSONObject diff) override;
  void OnError(const std::exception& error) override;

private:
  std::shared_ptr<CClientLink> m_luaConfig;
};

}  // namespace SettingsPulse
