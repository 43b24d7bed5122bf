// Client of the outbound engine cluster over the service-call convention
// (platform/servicecall/PROTOCOL.md; the commands in PROTOCOL.md here). Every
// failure is a std::exception whose text can be shown to a script. All calls
// are safe from several threads at once, also while engines are being added.
#pragma once

#include <mutex>
#include <string>

#include "JSONObject.h"
#include "ServiceClient.h"

namespace NOutboundEngineClient {

class COutboundEngineClient : public NServiceCall::CServiceClient {
public:
  COutboundEngineClient(const std::string& clusterID, const std::string& origin);

  // The Cassandra nodes of the contact centre ({"host": text, "port": number}
  // each). The engines answer the process lookups themselves, so the client
  // only keeps the list for whoever asks. std::invalid_argument for a node of
  // another form, and then the previous list stays.
  void ConfigureCassandra(const JSONObject::JSONArray& nodes);
  JSONObject::JSONArray GetCassandraNodes() const;

  // Adds an engine server; known ones stay. `port` is decimal text
  // (std::invalid_argument otherwise).
  void AddKnownOutboundEngine(const std::string& address, const std::string& port);
  // Whether any engine was ever added (reachable or not).
  bool HasKnownOutboundEngines() const;

  // Lookups: a reply whose "result" is not "OK" throws "<command>: <reason>",
  // and so does one whose answer member has the wrong type.
  // The id of the campaign's running process; "" when it has none.
  std::string GetCampaignProcessId(const std::string& vcc, const std::string& campaign);
  // The campaign that a process runs; "" when the engine names none.
  std::string GetProcessCampaignId(const std::string& vcc, const std::string& processId);
  // The engine's description of the VCC's campaign processes, as it came.
  JSONObject GetVccCampaignProcesses(const std::string& vcc);
  JSONObject::JSONArray GetCampaignBatches(const std::string& vcc, const std::string& campaign);
  JSONObject GetCampaignBatch(const std::string& vcc, const std::string& campaign,
                              const std::string& batchId);

  // Sends the supervisor's indicators of one process and gives the engine's
  // reply object as it came ("result", "reason", "indicators").
  JSONObject SwapSupervisorIndicators(const JSONObject& request);

  // Commands that send the request as their arguments and give the reply
  // object as it came, also when its "result" is not "OK": the caller reads
  // it. Only a transport fault throws.
  // Nodes and processes.
  JSONObject ReleaseNodeResources(JSONObject& request) { return Call("ReleaseNodeResources", request); }
  JSONObject CheckNodeResourcesReleased(JSONObject& request) { return Call("CheckNodeResourcesReleased", request); }
  JSONObject StartProcess(JSONObject& request) { return Call("StartProcess", request); }
  JSONObject IsProcessReady(JSONObject& request) { return Call("IsProcessReady", request); }
  JSONObject AreAllVccProcessesReady(JSONObject& request) { return Call("AreAllVccProcessesReady", request); }
  JSONObject StopProcess(JSONObject& request) { return Call("StopProcess", request); }
  JSONObject GetStatusCause(JSONObject& request) { return Call("GetStatusCause", request); }
  JSONObject AreNodesReady() { return Call("AreNodesReady", JSONObject::MakeObject()); }

  // Contact and interaction queries.
  JSONObject SearchContacts(JSONObject& request) { return Call("SearchContacts", request); }
  JSONObject GetContactResults(JSONObject& request) { return Call("GetContactResults", request); }
  JSONObject GetContacts(JSONObject& request) { return Call("GetContacts", request); }
  JSONObject GetContact(JSONObject& request) { return Call("GetContact", request); }
  JSONObject GetContactByName(JSONObject& request) { return Call("GetContactByName", request); }
  JSONObject GetContactResult(JSONObject& request) { return Call("GetContactResult", request); }
  JSONObject SearchInteractions(JSONObject& request) { return Call("SearchInteractions", request); }
  JSONObject GetInteraction(JSONObject& request) { return Call("GetInteraction", request); }
  JSONObject GetContactByAddress(JSONObject& request) { return Call("GetContactByAddress", request); }
  JSONObject SummaryContacts(JSONObject& request) { return Call("SummaryContacts", request); }
  JSONObject SummaryInteractions(JSONObject& request) { return Call("SummaryInteractions", request); }

  // Batches and batch actions.
  JSONObject CreateBatch(JSONObject& request) { return Call("CreateBatch", request); }
  JSONObject UpdateBatch(JSONObject& request) { return Call("UpdateBatch", request); }
  JSONObject DestroyBatch(JSONObject& request) { return Call("DestroyBatch", request); }
  JSONObject GetBatchActionStatus(JSONObject& request) { return Call("GetBatchActionStatus", request); }
  JSONObject CancelBatchAction(JSONObject& request) { return Call("CancelBatchAction", request); }
  JSONObject GetRunningBatchActions(JSONObject& request) { return Call("GetRunningBatchActions", request); }

  // Contact changes.
  JSONObject StoreContacts(JSONObject& request) { return Call("StoreContacts", request); }
  JSONObject AddContacts(JSONObject& request) { return Call("AddContacts", request); }
  JSONObject PauseContacts(JSONObject& request) { return Call("PauseContacts", request); }
  JSONObject ResumeContacts(JSONObject& request) { return Call("ResumeContacts", request); }
  JSONObject CancelContacts(JSONObject& request) { return Call("CancelContacts", request); }
  JSONObject FinishContacts(JSONObject& request) { return Call("FinishContacts", request); }
  JSONObject RemoveContacts(JSONObject& request) { return Call("RemoveContacts", request); }
  JSONObject RecycleContacts(JSONObject& request) { return Call("RecycleContacts", request); }
  JSONObject ScheduleContacts(JSONObject& request) { return Call("ScheduleContacts", request); }
  JSONObject ChangePriorityContacts(JSONObject& request) { return Call("ChangePriorityContacts", request); }
  JSONObject SetEngineTypeContacts(JSONObject& request) { return Call("SetEngineTypeContacts", request); }
  JSONObject SetContactsAgent(JSONObject& request) { return Call("SetContactsAgent", request); }
  JSONObject ReloadContacts(JSONObject& request) { return Call("ReloadContacts", request); }
  JSONObject RescheduleContact(JSONObject& request) { return Call("RescheduleContact", request); }
  JSONObject SetContactValues(JSONObject& request) { return Call("SetContactValues", request); }
  JSONObject SetContactSkills(JSONObject& request) { return Call("SetContactSkills", request); }
  JSONObject SetContactAddresses(JSONObject& request) { return Call("SetContactAddresses", request); }
  JSONObject RemoveContactAddress(JSONObject& request) { return Call("RemoveContactAddress", request); }
  JSONObject EnableContactAddress(JSONObject& request) { return Call("EnableContactAddress", request); }
  JSONObject DisableContactAddress(JSONObject& request) { return Call("DisableContactAddress", request); }

  // Indicators and analytics.
  JSONObject GetProcessTotalIndicators(JSONObject& request) { return Call("GetProcessTotalIndicators", request); }
  JSONObject GetBatchTotalIndicators(JSONObject& request) { return Call("GetBatchTotalIndicators", request); }
  JSONObject AnalyticsCampaignsList(JSONObject& request) { return Call("AnalyticsCampaignsList", request); }
  JSONObject AnalyticsCampaignDetails(JSONObject& request) { return Call("AnalyticsCampaignDetails", request); }
  JSONObject AnalyticsBatchesList(JSONObject& request) { return Call("AnalyticsBatchesList", request); }
  JSONObject AnalyticsBatchDetails(JSONObject& request) { return Call("AnalyticsBatchDetails", request); }
  JSONObject AnalyticsSkillsList(JSONObject& request) { return Call("AnalyticsSkillsList", request); }
  JSONObject AnalyticsSkillDetails(JSONObject& request) { return Call("AnalyticsSkillDetails", request); }
  JSONObject AnalyticsTrunkDetails(JSONObject& request) { return Call("AnalyticsTrunkDetails", request); }
  JSONObject AnalyticsAccountDidDetails(JSONObject& request) { return Call("AnalyticsAccountDidDetails", request); }
  JSONObject AnalyticsCapabilitiesDetails(JSONObject& request) { return Call("AnalyticsCapabilitiesDetails", request); }

  // Channels and rates.
  JSONObject GetAvailableChannels(JSONObject& request) { return Call("GetAvailableChannels", request); }
  JSONObject SetManualRateAvailableAgents(JSONObject& request) { return Call("SetManualRateAvailableAgents", request); }
private:
  mutable std::mutex m_mutex;  // guards m_cassandraNodes
  JSONObject::JSONArray m_cassandraNodes;
};

}  // namespace NOutboundEngineClient
