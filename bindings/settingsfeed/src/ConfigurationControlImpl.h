// One configuration control of settingsfeed, shared by every "Client" of its
// node type and instance name in the process. Lua polls it; its own events
// only report errors.
#pragma once

#include "ConfigurationControl.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace SettingsFeed {

class CConfigurationControlImpl : public CConfigurationControl {
public:
  // Takes the source over and starts reading it.
  CConfigurationControlImpl(CConfigurationConnection* source, const std::string& type,
                            const std::string& serviceIP, uint16_t servicePort,
                            const std::string& instanceName);
  ~CConfigurationControlImpl() override;

  void OnInitialConfiguration(JSONObject config) override;
  void OnConfigurationChange(JSONObject diff) override;
  void OnError(const std::exception& error) override;

  // Announces the node unless it is announced already.
  void NodeReady();
  // Announces the node down and clears the announced mark.
  void NodeDown();
  // Passed on only while the node is not announced.
  void AddDependency(const std::string& name);

private:
  bool m_triggered_ready = false;
  std::string m_type;
  std::string m_service_ip;
  uint16_t m_service_port;
  std::string m_instance_name;
  std::recursive_mutex m_lock;
};

}  // namespace SettingsFeed
