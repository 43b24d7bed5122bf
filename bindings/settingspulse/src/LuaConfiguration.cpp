#include "LuaConfiguration.h"

#include <system_error>
#include <thread>

namespace SettingsPulse {

namespace {

std::string CheckText(lua_State* L, int narg) {
  size_t length = 0;
  const char* text = LuaGate::checklstring(L, narg, &length);
  return std::string(text, length);
}

// The low 16 bits of the integer; NaN, infinities and numbers beyond the 64-bit range have
// none and are argument errors.
uint16_t CheckPort(lua_State* L, int narg) {
  return static_cast<uint16_t>(static_cast<uint64_t>(LuaGate::checkinteger(L, narg)));
}

}  // namespace

const char CLuaConfiguration::className[] = "Client";
const CLuaConfiguration::RegType CLuaConfiguration::methods[] = {
    {"TriggerNodeReady", &CLuaConfiguration::TriggerInteractionNodeReady},
    {"TriggerNodeEvent", &CLuaConfiguration::TriggerInteractionNodeEvent},
    {"TriggerNodeDown", &CLuaConfiguration::TriggerInteractionNodeDown},
    {"AddServiceDependency", &CLuaConfiguration::AddServiceDependency},
    {nullptr, nullptr}};

CLuaConfiguration::CLuaConfiguration(lua_State* L) : m_link(std::make_shared<CClientLink>()) {
  const std::string protocol = CheckText(L, 1);
  std::unique_ptr<CConfigurationConnection> source;
  if (protocol == "file") {
    const std::string path = CheckText(L, 2);
    source.reset(new CConfigurationConnectionFile(path, CheckText(L, 3)));
  } else if (protocol == "http") {
    const std::string host = CheckText(L, 2);
    source.reset(new CConfigurationConnectionHttp(host, CheckPort(L, 3)));
  } else {
    LuaGate::argerror(L, 1, "Must be either 'file' or 'http'");
  }
  m_link->client = this;
  // The control owns the source from its first step.
  m_configuration = new CConfigurationControlImpl(source.release(), m_link);
}

CLuaConfiguration::~CLuaConfiguration() {
  m_link->client = nullptr;
  // Stopping joins the control's thread, which may be inside a read: that
  // wait is left to a thread of its own rather than to Lua's collector.
  CConfigurationControlImpl* control = m_configuration;
  try {
    std::thread([control] { delete control; }).detach();
  } catch (const std::system_error&) {
    delete control;  // no thread to spare: wait here
  }
}

int CLuaConfiguration::TriggerInteractionNodeReady(lua_State* L) {
  const std::string type = CheckText(L, 2);
  const std::string serviceIP = CheckText(L, 3);
  const uint16_t servicePort = CheckPort(L, 4);
  m_configuration->TriggerInteractionNodeReady(type, serviceIP, servicePort, "", 0);
  return 0;
}

int CLuaConfiguration::TriggerInteractionNodeEvent(lua_State* L) {
  size_t length = 0;
  const char* text = LuaGate::checklstring(L, 2, &length);
  m_configuration->TriggerInteractionNodeEvent(JSONObject::StaticParse(text, length));
  return 0;
}

int CLuaConfiguration::TriggerInteractionNodeDown(lua_State*) {
  m_configuration->TriggerInteractionNodeDown();
  return 0;
}

int CLuaConfiguration::AddServiceDependency(lua_State* L) {
  m_configuration->AddServiceDependency(CheckText(L, 2));
  return 0;
}

}  // namespace SettingsPulse
