#include "data_filter.h"

#include <algorithm>
#include <exception>
#include <regex>
#include <string>
#include <vector>

#include "data_filter_config.h"
#include "logging.h"
#include "request_helpers.h"
#include "shared_data.h"

namespace NTessaview {

namespace {

// A client library may quote what it was given (an address as JSON, with
// its password member): no configured password reaches the log. Members
// that hold a password are masked first, then any other occurrence.
std::string WithoutPasswords(const std::string& text, const DataFilterConfiguration& config) {
  static const std::regex kPasswordMember(
      R"re(("[A-Za-z]*(?:[Pp]wd|[Pp]assword)"\s*:\s*)"(?:[^"\\]|\\.)*")re");
  std::string masked = std::regex_replace(text, kPasswordMember, "$1\"***\"");
  std::vector<std::string> passwords = {config.redis.pwd, config.agentRedis.pwd};
  for (const Address& server : config.elasticSearch) passwords.push_back(server.pwd);
  for (const std::string& password : passwords) {
    if (password.empty()) continue;
    for (size_t at = masked.find(password); at != std::string::npos;
         at = masked.find(password, at + 3))
      masked.replace(at, password.size(), "***");
  }
  return masked;
}

}  // namespace

const char CDataFilter::className[] = "DataFilter";

const CDataFilter::RegType CDataFilter::methods[] = {
    {"Initialize", &CDataFilter::Initialize},
    {"FilterView", &CDataFilter::FilterView},
    {"GetAnalyticsCampaignIndicators", &CDataFilter::GetAnalyticsCampaignIndicators},
    {"GetAnalyticsCampaignRealtimeAgentIndicators",
     &CDataFilter::GetAnalyticsCampaignRealtimeAgentIndicators},
    {"GetAnalyticsVccRealtimeAgentIndicators",
     &CDataFilter::GetAnalyticsVccRealtimeAgentIndicators},
    {"SearchAgents", &CDataFilter::SearchAgents},
    {"SummaryAgents", &CDataFilter::SummaryAgents},
    {"SummaryAgentsHistory", &CDataFilter::SummaryAgentsHistory},
    {"GetAgent", &CDataFilter::GetAgent},
    {"GetAgentsCountByState", &CDataFilter::GetAgentsCountByState},
    {"SearchCampaigns", &CDataFilter::SearchCampaigns},
    {"SummaryCampaigns", &CDataFilter::SummaryCampaigns},
    {"GetCampaign", &CDataFilter::GetCampaign},
    {nullptr, nullptr}};

const CDataFilter::RegType CDataFilter::getters[] = {{nullptr, nullptr}};
const CDataFilter::RegType CDataFilter::setters[] = {{nullptr, nullptr}};

int CDataFilter::Initialize(lua_State* L) {
  // The configuration is the last argument; with none, argument 1 is missing.
  const int table = std::max(lua_gettop(L), 2);
  LuaGate::checktype(L, table, LUA_TTABLE);
  DataFilterConfiguration config;
  auto read = [&config](lua_State* state, int table) { ReadConfiguration(state, table, config); };
  ProtectedRead(L, table, read);
  try {
    CSharedData::InitInstance(config.fetchInterval, config.cluster, config.redis,
                              config.agentRedis, config.elasticSearch, config.cassandra,
                              config.timeServers, config.outboundEngines);
  } catch (const std::exception& e) {
    // Lua is told nothing by design; the log says why the store is missing.
    g_logger->Warning("CDataFilter::Initialize - Shared data not initialized: %s",
                      WithoutPasswords(e.what(), config).c_str());
  }
  return 0;
}

}  // namespace NTessaview
