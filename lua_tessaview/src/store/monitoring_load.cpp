/*
 * Fills the agent and VCC objects with data read from Redis, reporting a failed read as false and
 * a malformed value only in the log. The per-agent and per-VCC loaders queue reads on a
 * connection, run ExecuteBatch, and look at the results only once it has succeeded; they then
 * build a complete value and hand it over in one setter call. The two loops over all VCCs share
 * one connection per run and stop at the first failure, so objects handled before it keep their
 * new values.
 */
#include "monitoring_load.h"

#include <map>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>

#include "helpers.h"
#include "logging.h"

namespace NTessaview {

namespace {

boost::posix_time::ptime Now() { return boost::posix_time::microsec_clock::universal_time(); }

// Only the exact text "1" counts as on; a missing field, "0" or "true" is off.
bool FlagOn(const std::map<std::string, std::string>& fields, const char* name) {
  auto field = fields.find(name);
  return field != fields.end() && field->second == "1";
}

}  // namespace

// A failed read leaves the agent's geolocation as it was. After a successful read it is replaced
// in every case, so an absent or unusable position clears the old one.
bool LoadAgentMonitoringGeolocation(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                                    CVCCData& vccData, const std::string& agentId) {
  const std::string key = "AgentMonitorService::AgentGeolocation:" + agentId + "@" + vcc;
  std::string position;
  c->HashGetString(key, "position", position);
  if (!c->ExecuteBatch()) {
    g_logger->Warning("[CPollingThread::LoadAgentMonitoringGeolocation] %s - redis error",
                      key.c_str());
    return false;
  }
  // Stays null when there is no position or the text does not parse, and then fails the object
  // test below.
  JSONObject parsed;
  if (!position.empty()) {
    try {
      parsed = JSONObject::StaticParse(position);
    } catch (const JSONObject::ParseError& e) {
      g_logger->Warning("[CPollingThread::LoadAgentMonitoringGeolocation] %s - position is not JSON: %s",
                        key.c_str(), e.what());
    }
  }
  JSONObject geolocation;
  // Text can be valid JSON without being an object, so the type is tested before the keys are
  // looked up. Both coordinates must exist: {"latitude": 40.4, "longitude": -3.7} becomes {"lat":
  // 40.4, "lon": -3.7}, while a latitude alone yields nothing.
  if (parsed.GetType() == JSONObject::JST_OBJ && parsed.Exists("latitude") &&
      parsed.Exists("longitude")) {
    geolocation["lat"] = parsed["latitude"];
    geolocation["lon"] = parsed["longitude"];
  }
  vccData.GetAgents().Edit(agentId).SetGeolocation(geolocation);
  return true;
}

bool LoadAgentMonitoringStatus(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                               CVCCData& vccData, const std::string& agentId) {
  const std::string key = "AgentMonitorService::CaptureStatisticsStatus:" + agentId + "@" + vcc;
  std::map<std::string, std::string> fields;
  c->HashGetAll(key, fields);
  if (!c->ExecuteBatch()) {
    g_logger->Warning("[CPollingThread::LoadAgentMonitoringStatus] %s - redis error", key.c_str());
    return false;
  }
  // All three keys are set whatever Redis holds, so an agent without a status hash gets three
  // false flags rather than an empty object.
  JSONObject status = JSONObject::MakeObject();
  status["webrtc"] = FlagOn(fields, "WebRTC");
  status["logging"] = FlagOn(fields, "Logging");
  status["browser_health"] = FlagOn(fields, "BrowserHealth");
  vccData.GetAgents().Edit(agentId).SetMonitoringStatus(status);
  return true;
}

bool LoadAgentsMonitoring(const CppRedis::Pool::Ptr& redisPool, caseless_map<vccdata_ptr>& vccs) {
  const boost::posix_time::ptime start = Now();
  logTime("CPollingThread: Begin Loading agents monitoring.", start, "PROFILE");
  CppRedis::Connection::Ptr c = redisPool->GetConnection();
  for (auto& vcc : vccs) {
    // The map may hold null entries, and the loads below dereference the pointer.
    if (!vcc.second) continue;
    // By name: the loads change the agents they go over.
    std::vector<std::string> names;
    for (const auto& agent : vcc.second->GetAgents()) names.push_back(agent.first);
    for (const std::string& name : names) {
      if (!LoadAgentMonitoringGeolocation(c, vcc.first, *vcc.second, name)) return false;
      if (!LoadAgentMonitoringStatus(c, vcc.first, *vcc.second, name)) return false;
    }
  }
  logTime("CPollingThread: End Loading agents monitoring.", start, "INFO");
  return true;
}

// The addresses are collected in a local object and set at the end, so a type that disappeared
// from Redis also disappears from the agent.
bool LoadAgentAddresses(const CppRedis::Connection::Ptr& c, const std::string& vcc, CAgent& agent,
                        const ChannelLimitsSource& channelLimits) {
  JSONObject addresses = JSONObject::MakeObject();
  for (const std::string& type : channelLimits()->types()) {
    const std::string key = "AgentService::AgentAddress:" + type + ":" + agent.GetId() + "@" + vcc;
    bool exists = false;
    c->KeyExists(key, exists);
    if (!c->ExecuteBatch()) {
      g_logger->Warning("[CPollingThread::LoadAgentAddresses] %s - redis error", key.c_str());
      return false;
    }
    // A type without a key is left out altogether instead of being added with empty addresses.
    if (!exists) continue;
    std::string resourceAddress, address;
    bool active = false;
    // The three fields go out in one batch, so a single ExecuteBatch result covers them all.
    c->BeginBatch(false);
    c->HashGetString(key, "ResourceAddress", resourceAddress);
    c->HashGetString(key, "Address", address);
    c->HashGetBool(key, "Active", active);
    if (!c->ExecuteBatch()) {
      g_logger->Warning("[CPollingThread::LoadAgentAddresses] %s - redis error", key.c_str());
      return false;
    }
    JSONObject entry = JSONObject::MakeObject();
    entry["address"] = address;
    entry["resourceAddress"] = resourceAddress;
    entry["active"] = active;
    addresses[type] = entry;
  }
  agent.SetAddresses(addresses);
  return true;
}

// Reads the half-hour slices of one VCC in one call and reduces them to one maximum per hour.
// Values are matched to slices by position.
bool LoadVccAgentHistoricalLogins(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                                  CVCCData& vccData, const std::vector<std::string>& slices) {
  const std::string key = "AgentService::MaxHalfAnHourConcurrentUsersOnVcc:" + vcc;
  std::vector<std::string> values;
  c->HashGetFields(key, slices, values);
  if (!c->ExecuteBatch()) {
    g_logger->Warning("[CPollingThread::LoadVccAgentHistoricalLogins] %s - redis error",
                      key.c_str());
    return false;
  }
  std::map<std::string, int> logins;
  for (size_t i = 0; i < slices.size() && i < values.size(); ++i) {
    // A value that cannot be converted counts as 0, so its hour still gets an entry and the other
    // half hour can raise it.
    int value = 0;
    try {
      value = CastString<int>(values[i]);
    } catch (const boost::bad_lexical_cast&) {
      g_logger->Warning("[CPollingThread::LoadVccAgentHistoricalLogins] %s - slice %s is not a number",
                        key.c_str(), slices[i].c_str());
    }
    // Both halves of an hour map to the same key and the larger wins: 12 and 17 give 17, not 29,
    // because these are peaks of concurrent users.
    const std::string hour = HalfHourToHourSlice(slices[i]);
    auto found = logins.find(hour);
    if (found == logins.end())
      logins[hour] = value;
    else if (value > found->second)
      found->second = value;
  }
  vccData.SetAgentHistoricalLogins(logins);
  return true;
}

bool LoadAgentHistoricalLogins(const CppRedis::Pool::Ptr& redisPool,
                               caseless_map<vccdata_ptr>& vccs, const UtcClock& utcNow) {
  const boost::posix_time::ptime start = Now();
  logTime("CPollingThread: Begin Loading agents historical logins.", start, "PROFILE");
  // Computed once before the loop, so every VCC is read for the same slices even if the clock
  // passes a half hour meanwhile.
  const std::vector<std::string> slices = HalfHourSlices(utcNow(), 8);
  CppRedis::Connection::Ptr c = redisPool->GetConnection();
  for (auto& vcc : vccs)
    if (vcc.second && !LoadVccAgentHistoricalLogins(c, vcc.first, *vcc.second, slices))
      return false;
  logTime("CPollingThread: End Loading agents historical logins.", start, "INFO");
  return true;
}

}  // namespace NTessaview
