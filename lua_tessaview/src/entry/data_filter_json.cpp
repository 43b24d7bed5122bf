// The frame shared by the DataFilter methods that take one JSON request text
// and answer one JSON text. The request is parsed before the guard (a text
// that does not parse is a Lua error); from then on every failure becomes
// {"result": "EXCEPTION", "reason": <text>}. Each method is one operation:
// it reads its request members, opens the VCC's published copy with
// CRequestScope and hands it to a view made for this request, or to the
// store's analytics.
#include <memory>
#include <stdexcept>
#include <string>

#include "JSONObject.h"
#include "agent_view.h"
#include "campaign_view.h"
#include "copy_indexes.h"
#include "data_filter.h"
#include "lgTypeChecks.h"
#include "logging.h"
#include "shared_data.h"

namespace NTessaview {

namespace {

// The store, its cluster time and the VCC's published copy, held until the
// reply is built.
struct CRequestScope {
  // Runs inside an operation, and so under the guard of RunJsonRequest: what it throws becomes the
  // reply. The time is read before the copy is fetched, and one value then serves the whole
  // request.
  explicit CRequestScope(const std::string& vccId)
      : store(CSharedData::Instance()), now(store->GetUTCTime()) {
    // GetVCC needs a place for this value, but it is not looked at afterwards: the age of the copy
    // does not affect the answer.
    int secondsSinceUpdate = 0;
    vcc = CSharedData::Instance()->GetVCC(vccId, secondsSinceUpdate);
    // The text reaches the caller as the reply's "reason".
    if (!vcc) throw std::runtime_error("vcc not found");
  }

  // Must stay declared before now, which is initialized through it, since members are initialized
  // in order of declaration. Destruction runs the other way, so the copy is let go before the
  // store.
  std::shared_ptr<CSharedData> store;
  double now;
  // Owning the copy keeps references to its agents and campaigns valid until the operation
  // returns, even when a newer copy is published meanwhile.
  vccsnapshot_ptr vcc;
};

typedef JSONObject (*JsonOperation)(const JSONObject& request);

// Reads the request text, runs the operation on the parsed request and pushes the reply as one
// string. The method name serves the log only.
int RunJsonRequest(lua_State* L, const char* method, JsonOperation operation) {
  // Taken before the arguments are read, so the logged time covers parsing, the operation and the
  // making of the reply text.
  const boost::posix_time::ptime start = boost::posix_time::microsec_clock::universal_time();
  size_t length = 0;
  // Index 2, because index 1 is the DataFilter object in a Lua method call.
  const char* text = LuaGate::checklstring(L, 2, &length);
  // Copied with its length, so zero bytes inside the text are kept, and the log line at the end
  // can still use it.
  const std::string requestText(text, length);
  const JSONObject request = JSONObject::StaticParse(requestText);

  JSONObject reply = JSONObject::MakeObject();
  try {
    // The assignment happens only when the operation returns. If it throws, reply is still the
    // empty object made above, so the error reply holds just "result" and "reason" and no
    // half-built data.
    reply = operation(request);
  } catch (const std::exception& e) {
    reply["result"] = JSONObject("EXCEPTION");
    reply["reason"] = JSONObject(e.what());
  }
  const std::string replyText = reply.Stringify(false);
  lua_pushlstring(L, replyText.data(), replyText.size());
  logTime(std::string(method) + " ends for " + requestText, start, "PROFILE");
  // The number of values returned to Lua: the reply text.
  return 1;
}

// The store's agent-state records, as the agent view reads them.
class CStoreAgentStates : public IAgentStates {
public:
  // Keeps a reference and does not own the store. The operations declare the scope first, so the
  // store is held for longer than this object lives.
  explicit CStoreAgentStates(CSharedData& store) : m_store(store) {}
  bool IsSystemState(const std::string& stateId) const override {
    return m_store.IsSystemState(stateId);
  }
  std::string GetAgentStateDescription(const std::string& stateId) const override {
    return m_store.GetAgentStateDescription(stateId);
  }

private:
  CSharedData& m_store;
};

JSONObject AnswerSearchAgents(const JSONObject& request) {
  const std::string vcc = request["vcc"].toString();
  const JSONObject filterData = request["filterData"];
  CRequestScope scope(vcc);
  const CStoreAgentStates states(*scope.store);
  // Held in a local so that the indexes outlive the search. This is the one operation here that
  // uses them; on the first request for a copy without indexes, this call makes them.
  const std::shared_ptr<CCopyIndexes> indexes = CCopyIndexes::Of(scope.vcc);
  return CAgentView(states).SearchAgents(scope.now, scope.vcc->GetAgents(), filterData, vcc,
                                         &indexes->Search());
}

JSONObject AnswerSummaryAgents(const JSONObject& request) {
  const std::string vcc = request["vcc"].toString();
  const JSONObject filterData = request["filterData"];
  CRequestScope scope(vcc);
  const CStoreAgentStates states(*scope.store);
  return CAgentView(states).SummaryAgents(scope.now, scope.vcc->GetAgents(), filterData, vcc);
}

JSONObject AnswerSummaryAgentsHistory(const JSONObject& request) {
  const std::string vcc = request["vcc"].toString();
  const JSONObject filterData = request["filterData"];
  CRequestScope scope(vcc);
  const CStoreAgentStates states(*scope.store);
  // Takes the pointer to the copy itself, where the other agent operations pass only its agent
  // map.
  return CAgentView(states).SummaryAgentsHistory(scope.now, scope.vcc, filterData, vcc);
}

JSONObject AnswerGetAgent(const JSONObject& request) {
  const std::string vcc = request["vcc"].toString();
  const std::string agentId = request["agentId"].toString();
  const JSONObject::JSONArray columns = request["columns"].toArray();
  CRequestScope scope(vcc);
  const CStoreAgentStates states(*scope.store);
  return CAgentView(states).GetAgent(scope.now, scope.vcc->GetAgents(), agentId, columns);
}

JSONObject AnswerSearchCampaigns(const JSONObject& request) {
  const std::string vcc = request["vcc"].toString();
  const JSONObject filterData = request["filterData"];
  CRequestScope scope(vcc);
  // Campaigns and agents come from the same held copy, so a publication during the call cannot mix
  // two states of the VCC.
  return CCampaignView().SearchCampaigns(scope.now, scope.vcc->GetCampaigns(),
                                         scope.vcc->GetAgents(), filterData, vcc);
}

JSONObject AnswerSummaryCampaigns(const JSONObject& request) {
  const std::string vcc = request["vcc"].toString();
  const JSONObject filterData = request["filterData"];
  CRequestScope scope(vcc);
  return CCampaignView().SummaryCampaigns(scope.now, scope.vcc->GetCampaigns(),
                                          scope.vcc->GetAgents(), filterData, vcc);
}

JSONObject AnswerGetCampaign(const JSONObject& request) {
  const std::string vcc = request["vcc"].toString();
  const std::string campaignId = request["campaignId"].toString();
  const JSONObject::JSONArray columns = request["columns"].toArray();
  // Read under another name because scope is the open copy below; this one is the request's own
  // "scope" member.
  const JSONObject campaignScope = request["scope"];
  CRequestScope scope(vcc);
  return CCampaignView().GetCampaign(scope.now, scope.vcc->GetCampaigns(), scope.vcc->GetAgents(),
                                     campaignId, vcc, columns, campaignScope);
}

// The campaign analytics replies: NOT_FOUND for a campaign the VCC does not
// have (ids compare without regard to case).
template <typename Indicators>
JSONObject CampaignAnalytics(const JSONObject& request, Indicators indicators) {
  const std::string vcc = request["vcc"].toString();
  const std::string campaignId = request["campaignId"].toString();
  CRequestScope scope(vcc);
  JSONObject reply = JSONObject::MakeObject();
  auto campaign = scope.vcc->GetCampaigns().find(campaignId);
  // An unknown campaign is an ordinary answer, unlike an unknown VCC, which throws in
  // CRequestScope and comes back as EXCEPTION.
  if (campaign == scope.vcc->GetCampaigns().end()) {
    reply["result"] = JSONObject("NOT_FOUND");
    reply["reason"] = JSONObject("campaign not found");
    return reply;
  }
  // If the indicators throw, this reply is discarded with its "OK", and RunJsonRequest answers
  // EXCEPTION instead.
  reply["result"] = JSONObject("OK");
  reply["indicators"] =
      indicators(*scope.store, scope.now, campaign->second, scope.vcc->GetAgents());
  return reply;
}

JSONObject AnswerGetAnalyticsCampaignIndicators(const JSONObject& request) {
  // This operation and the next differ only in the store method they call; the look-up and the
  // reply's form are shared in CampaignAnalytics.
  return CampaignAnalytics(request, [](CSharedData& store, double now, const CCampaign& campaign,
                                       const AgentMap& agents) {
    return store.MakeAnalyticsCampaignIndicators(now, campaign, agents);
  });
}

JSONObject AnswerGetAnalyticsCampaignRealtimeAgentIndicators(const JSONObject& request) {
  return CampaignAnalytics(request, [](CSharedData& store, double now, const CCampaign& campaign,
                                       const AgentMap& agents) {
    return store.MakeAnalyticsCampaignRealtimeAgentIndicators(now, campaign, agents);
  });
}

JSONObject AnswerGetAnalyticsVccRealtimeAgentIndicators(const JSONObject& request) {
  const std::string vcc = request["vcc"].toString();
  // The channel is optional: a request without it passes an empty string to the store.
  const std::string channel = request.Exists("channel") ? request["channel"].toString() : "";
  CRequestScope scope(vcc);
  JSONObject reply = JSONObject::MakeObject();
  reply["result"] = JSONObject("OK");
  reply["indicators"] = scope.store->MakeAnalyticsVccRealtimeAgentIndicators(
      scope.now, scope.vcc->GetAgents(), channel);
  return reply;
}

}  // namespace

// Lua finds this method and those below through CDataFilter::methods. The name given here goes
// only into the log line, so the two have to be kept alike by hand.
int CDataFilter::SearchAgents(lua_State* L) {
  return RunJsonRequest(L, "SearchAgents", &AnswerSearchAgents);
}
int CDataFilter::SummaryAgents(lua_State* L) {
  return RunJsonRequest(L, "SummaryAgents", &AnswerSummaryAgents);
}
int CDataFilter::SummaryAgentsHistory(lua_State* L) {
  return RunJsonRequest(L, "SummaryAgentsHistory", &AnswerSummaryAgentsHistory);
}
int CDataFilter::GetAgent(lua_State* L) {
  return RunJsonRequest(L, "GetAgent", &AnswerGetAgent);
}
int CDataFilter::SearchCampaigns(lua_State* L) {
  return RunJsonRequest(L, "SearchCampaigns", &AnswerSearchCampaigns);
}
int CDataFilter::SummaryCampaigns(lua_State* L) {
  return RunJsonRequest(L, "SummaryCampaigns", &AnswerSummaryCampaigns);
}
int CDataFilter::GetCampaign(lua_State* L) {
  return RunJsonRequest(L, "GetCampaign", &AnswerGetCampaign);
}
// This method and the next can also answer NOT_FOUND, so callers have three results to tell apart.
int CDataFilter::GetAnalyticsCampaignIndicators(lua_State* L) {
  return RunJsonRequest(L, "GetAnalyticsCampaignIndicators",
                        &AnswerGetAnalyticsCampaignIndicators);
}
int CDataFilter::GetAnalyticsCampaignRealtimeAgentIndicators(lua_State* L) {
  return RunJsonRequest(L, "GetAnalyticsCampaignRealtimeAgentIndicators",
                        &AnswerGetAnalyticsCampaignRealtimeAgentIndicators);
}
// Looks up no campaign, so its results are OK and EXCEPTION only.
int CDataFilter::GetAnalyticsVccRealtimeAgentIndicators(lua_State* L) {
  return RunJsonRequest(L, "GetAnalyticsVccRealtimeAgentIndicators",
                        &AnswerGetAnalyticsVccRealtimeAgentIndicators);
}

}  // namespace NTessaview
