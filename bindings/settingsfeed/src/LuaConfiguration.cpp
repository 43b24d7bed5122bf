/*
 * Gives each Lua handle its own view of a control it may share with others. The constructor reads
 * the arguments, picks a source by protocol and gets the control from ShareControl. Ready, down
 * and dependency calls go to that control and so concern every handle on it, while the last seen
 * configuration and its time belong to the single handle.
 */
#include "LuaConfiguration.h"

#include "JsonWrapper.h"
#include "Registry.h"

#include <cstring>

namespace SettingsFeed {

namespace {

// More than this many whole seconds after the last reported change, the
// whole configuration is reported again.
const long kWholeConfigurationSeconds = 600;

// The low 16 bits of the integer; NaN, infinities and numbers beyond the 64-bit range have
// none and are argument errors.
uint16_t CheckPort(lua_State* L, int narg) {
  // The unsigned steps make the cut well defined: 65616 gives 80 and -1 gives 65535.
  return static_cast<uint16_t>(static_cast<uint64_t>(LuaGate::checkinteger(L, narg)));
}

// The length is taken along, so zero bytes inside the Lua string are kept.
std::string CheckText(lua_State* L, int narg) {
  size_t length = 0;
  const char* text = LuaGate::checklstring(L, narg, &length);
  return std::string(text, length);
}

}  // namespace

const char CLuaConfiguration::className[] = "Client";
const CLuaConfiguration::RegType CLuaConfiguration::methods[] = {
    {"TriggerNodeReady", &CLuaConfiguration::TriggerInteractionNodeReady},
    {"TriggerNodeDown", &CLuaConfiguration::TriggerInteractionNodeDown},
    {"ConfigurationHasChanged", &CLuaConfiguration::ConfigurationHasChanged},
    {"AddServiceDependency", &CLuaConfiguration::AddServiceDependency},
    {nullptr, nullptr}};

CLuaConfiguration::CLuaConfiguration(lua_State* L) {
  const std::string type = CheckText(L, 1);
  const std::string configServerIP = CheckText(L, 2);
  const std::string protocol = CheckText(L, 4);
  const std::string serviceIP = CheckText(L, 5);
  const uint16_t servicePort = CheckPort(L, 6);
  size_t length = 0;
  // Without a seventh argument the name is "", so such handles of one type share a control.
  const char* instance = LuaGate::optlstring(L, 7, "", &length);
  const std::string instanceName(instance, length);
  std::unique_ptr<CConfigurationConnection> source;
  if (protocol == "file") {
    // Argument 3 is read only once the protocol is known: a text for "file", a port for "http".
    source.reset(new CConfigurationConnectionFile(configServerIP, CheckText(L, 3)));
  } else if (protocol == "http") {
    source.reset(new CConfigurationConnectionHttp(configServerIP, CheckPort(L, 3)));
  } else {
    LuaGate::argerror(L, 4, "Must be either 'file' or 'http'");
  }
  // If the control exists already, this handle's service address and port are ignored along with
  // its source.
  m_configuration =
      ShareControl(ControlKey(type, instanceName), std::move(source), serviceIP, servicePort);
}

// The cast drops fractions: 600.999 seconds count as 600 and are not yet due, 601 are.
bool CLuaConfiguration::WholeConfigurationDue(std::chrono::steady_clock::duration sinceLastChange) {
  return std::chrono::duration_cast<std::chrono::seconds>(sinceLastChange).count() >
         kWholeConfigurationSeconds;
}

int CLuaConfiguration::TriggerInteractionNodeReady(lua_State*) {
  m_configuration->NodeReady();
  return 0;
}

int CLuaConfiguration::TriggerInteractionNodeDown(lua_State*) {
  m_configuration->NodeDown();
  return 0;
}

int CLuaConfiguration::AddServiceDependency(lua_State* L) {
  m_configuration->AddDependency(CheckText(L, 2));
  return 0;
}

int CLuaConfiguration::ConfigurationHasChanged(lua_State* L) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  JSONObject current = m_configuration->GetConfig();
  const auto now = std::chrono::steady_clock::now();
  const JSONObject empty;
  // On a handle's first poll both choices are default values, so the unset time does no harm.
  const JSONObject& base = WholeConfigurationDue(now - m_last_update_time) ? empty : m_last_seen_config;
  // Equal values have nothing to report; the comparison is far cheaper than
  // building their difference.
  if (base == current) {
    lua_pushboolean(L, 0);
    return 1;
  }
  JSONObject diff = base.Diff(current);
  m_last_seen_config = std::move(current);
  // Moved only by a report. After a change at 0 s and quiet polls, the poll at 601 s reports the
  // whole configuration and the count starts again from there.
  m_last_update_time = now;
  lua_pushboolean(L, 1);
  PushJsonObject(L, diff);
  return 2;
}

}  // namespace SettingsFeed
