// The process-wide controls of settingsfeed: one per node type and instance
// name, shared by every Lua state.
#pragma once

#include "ConfigurationControlImpl.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace SettingsFeed {

// Type and instance name stay apart, so "a"+"bc" and "ab"+"c" are two nodes.
typedef std::pair<std::string, std::string> ControlKey;

extern std::map<ControlKey, std::shared_ptr<CConfigurationControlImpl>> g_servers;
extern std::recursive_mutex g_lockServers;

// The control of key, made from source (taken over) when there is none yet;
// otherwise source is dropped unused.
std::shared_ptr<CConfigurationControlImpl> ShareControl(const ControlKey& key,
                                                        std::unique_ptr<CConfigurationConnection> source,
                                                        const std::string& serviceIP,
                                                        uint16_t servicePort);

// Announces every control down and empties the registry.
void DropAllControls();

}  // namespace SettingsFeed
