/*
 * Wraps each event on the control's thread in a heap-allocated CCallback that shares the client
 * link, then gives it up to Post, so no handler here touches Lua or frees anything.
 */
#include "ConfigurationControlImpl.h"

#include "Callbacks.h"

#include <cstdio>

namespace SettingsPulse {

CConfigurationControlImpl::CConfigurationControlImpl(CConfigurationConnection* source,
                                                     std::shared_ptr<CClientLink> link)
    : CConfigurationControl(source), m_luaConfig(std::move(link)) {
  // Started in the body, once m_luaConfig is set, because the events copy it.
  Start();
}

// Stopped here, while the overrides and m_luaConfig still exist for a late event.
CConfigurationControlImpl::~CConfigurationControlImpl() { Stop(); }

void CConfigurationControlImpl::OnInitialConfiguration(JSONObject config) {
  Post(new CCallback{CCallback::kInitialConfiguration, m_luaConfig, std::move(config), JSONObject(),
                     std::string()});
}

void CConfigurationControlImpl::OnConfigurationChange(JSONObject diff) {
  Post(new CCallback{CCallback::kConfigurationChange, m_luaConfig, std::move(diff), GetConfig(),
                     std::string()});
}

void CConfigurationControlImpl::OnError(const std::exception& error) {
  std::fprintf(stderr, "ConfigurationControlImpl: Error: %s", error.what());
  Post(new CCallback{CCallback::kError, m_luaConfig, JSONObject(), JSONObject(), error.what()});
}

}  // namespace SettingsPulse
