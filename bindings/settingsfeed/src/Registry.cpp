#include "Registry.h"

namespace SettingsFeed {

std::map<ControlKey, std::shared_ptr<CConfigurationControlImpl>> g_servers;
std::recursive_mutex g_lockServers;

std::shared_ptr<CConfigurationControlImpl> ShareControl(const ControlKey& key,
                                                        std::unique_ptr<CConfigurationConnection> source,
                                                        const std::string& serviceIP,
                                                        uint16_t servicePort) {
  std::lock_guard<std::recursive_mutex> guard(g_lockServers);
  auto found = g_servers.find(key);
  if (found != g_servers.end()) return found->second;
  // Given up before the control exists: the control owns it from its first
  // step, so a failure later in its construction must not free it twice.
  CConfigurationConnection* taken = source.release();
  auto control = std::make_shared<CConfigurationControlImpl>(taken, key.first, serviceIP,
                                                             servicePort, key.second);
  g_servers.emplace(key, control);
  return control;
}

void DropAllControls() {
  std::lock_guard<std::recursive_mutex> guard(g_lockServers);
  for (auto& entry : g_servers) entry.second->NodeDown();
  g_servers.clear();
}

}  // namespace SettingsFeed
