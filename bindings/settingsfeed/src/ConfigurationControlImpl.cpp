/*
 * Adds to the base control a mark of whether the node is announced, kept under m_lock. NodeReady
 * sets it and NodeDown clears it, so repeated ready calls announce once until the node goes down.
 */
#include "ConfigurationControlImpl.h"

#include <cstdio>

namespace SettingsFeed {

CConfigurationControlImpl::CConfigurationControlImpl(CConfigurationConnection* source,
                                                     const std::string& type,
                                                     const std::string& serviceIP,
                                                     uint16_t servicePort,
                                                     const std::string& instanceName)
    : CConfigurationControl(source),
      m_type(type),
      m_service_ip(serviceIP),
      m_service_port(servicePort),
      m_instance_name(instanceName) {
  // Comes last, when the members are set and virtual calls already reach this class's overrides.
  Start();
}

// Stops while the members and overrides still exist; the base destructor would be too late for
// both.
CConfigurationControlImpl::~CConfigurationControlImpl() { Stop(); }

void CConfigurationControlImpl::OnInitialConfiguration(JSONObject) {}

void CConfigurationControlImpl::OnConfigurationChange(JSONObject) {}

void CConfigurationControlImpl::OnError(const std::exception& error) {
  std::fprintf(stderr, "settingsfeed: OnError: %s\n", error.what());
}

void CConfigurationControlImpl::NodeReady() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_triggered_ready) return;
  TriggerInteractionNodeReady(m_type, m_service_ip, m_service_port, m_instance_name, 0);
  // Set only after the trigger returns: if that throws, the next call tries again.
  m_triggered_ready = true;
}

void CConfigurationControlImpl::NodeDown() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Sent even when the node was not announced.
  TriggerInteractionNodeDown();
  m_triggered_ready = false;
}

void CConfigurationControlImpl::AddDependency(const std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_triggered_ready) AddServiceDependency(name);
}

}  // namespace SettingsFeed
