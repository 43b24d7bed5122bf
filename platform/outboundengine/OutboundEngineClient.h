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
  JSONText ReleaseNodeResources(JSONObject& request) { return CallText("ReleaseNodeResources", request); }
  JSONText CheckNodeResourcesReleased(JSONObject& request) { return CallText("CheckNodeResourcesReleased", request); }
  JSONText StartProcess(JSONObject& request) { return CallText("StartProcess", request); }
  JSONText IsProcessReady(JSONObject& request) { return CallText("IsProcessReady", request); }
  JSONText AreAllVccProcessesReady(JSONObject& request) { return CallText("AreAllVccProcessesReady", request); }
  JSONText StopProcess(JSONObject& request) { return CallText("StopProcess", request); }
  JSONText GetStatusCause(JSONObject& request) { return CallText("GetStatusCause", request); }
  JSONText AreNodesReady() { return CallText("AreNodesReady", JSONObject::MakeObject()); }

  // Contact and interaction queries.
  JSONText SearchContacts(JSONObject& request) { return CallText("SearchContacts", request); }
  JSONText GetContactResults(JSONObject& request) { return CallText("GetContactResults", request); }
  JSONText GetContacts(JSONObject& request) { return CallText("GetContacts", request); }
  JSONText GetContact(JSONObject& request) { return CallText("GetContact", request); }
  JSONText GetContactByName(JSONObject& request) { return CallText("GetContactByName", request); }
  JSONText GetContactResult(JSONObject& request) { return CallText("GetContactResult", request); }
  JSONText SearchInteractions(JSONObject& request) { return CallText("SearchInteractions", request); }
  JSONText GetInteraction(JSONObject& request) { return CallText("GetInteraction", request); }
  JSONText GetContactByAddress(JSONObject& request) { return CallText("GetContactByAddress", request); }
  JSONText SummaryContacts(JSONObject& request) { return CallText("SummaryContacts", request); }
  JSONText SummaryInteractions(JSONObject& request) { return CallText("SummaryInteractions", request); }

  // Batches and batch actions.
  JSONText CreateBatch(JSONObject& request) { return CallText("CreateBatch", request); }
  JSONText UpdateBatch(JSONObject& request) { return CallText("UpdateBatch", request); }
  JSONText DestroyBatch(JSONObject& request) { return CallText("DestroyBatch", request); }
  JSONText GetBatchActionStatus(JSONObject& request) { return CallText("GetBatchActionStatus", request); }
  JSONText CancelBatchAction(JSONObject& request) { return CallText("CancelBatchAction", request); }
  JSONText GetRunningBatchActions(JSONObject& request) { return CallText("GetRunningBatchActions", request); }

  // Contact changes.
  JSONText StoreContacts(JSONObject& request) { return CallText("StoreContacts", request); }
  JSONText AddContacts(JSONObject& request) { return CallText("AddContacts", request); }
  JSONText PauseContacts(JSONObject& request) { return CallText("PauseContacts", request); }
  JSONText ResumeContacts(JSONObject& request) { return CallText("ResumeContacts", request); }
  JSONText CancelContacts(JSONObject& request) { return CallText("CancelContacts", request); }
  JSONText FinishContacts(JSONObject& request) { return CallText("FinishContacts", request); }
  JSONText RemoveContacts(JSONObject& request) { return CallText("RemoveContacts", request); }
  JSONText RecycleContacts(JSONObject& request) { return CallText("RecycleContacts", request); }
  JSONText ScheduleContacts(JSONObject& request) { return CallText("ScheduleContacts", request); }
  JSONText ChangePriorityContacts(JSONObject& request) { return CallText("ChangePriorityContacts", request); }
  JSONText SetEngineTypeContacts(JSONObject& request) { return CallText("SetEngineTypeContacts", request); }
  JSONText SetContactsAgent(JSONObject& request) { return CallText("SetContactsAgent", request); }
  JSONText ReloadContacts(JSONObject& request) { return CallText("ReloadContacts", request); }
  JSONText RescheduleContact(JSONObject& request) { return CallText("RescheduleContact", request); }
  JSONText SetContactValues(JSONObject& request) { return CallText("SetContactValues", request); }
  JSONText SetContactSkills(JSONObject& request) { return CallText("SetContactSkills", request); }
  JSONText SetContactAddresses(JSONObject& request) { return CallText("SetContactAddresses", request); }
  JSONText RemoveContactAddress(JSONObject& request) { return CallText("RemoveContactAddress", request); }
  JSONText EnableContactAddress(JSONObject& request) { return CallText("EnableContactAddress", request); }
  JSONText DisableContactAddress(JSONObject& request) { return CallText("DisableContactAddress", request); }

  // Indicators and analytics.
  JSONText GetProcessTotalIndicators(JSONObject& request) { return CallText("GetProcessTotalIndicators", request); }
  JSONText GetBatchTotalIndicators(JSONObject& request) { return CallText("GetBatchTotalIndicators", request); }
  JSONText AnalyticsCampaignsList(JSONObject& request) { return CallText("AnalyticsCampaignsList", request); }
  JSONText AnalyticsCampaignDetails(JSONObject& request) { return CallText("AnalyticsCampaignDetails", request); }
  JSONText AnalyticsBatchesList(JSONObject& request) { return CallText("AnalyticsBatchesList", request); }
  JSONText AnalyticsBatchDetails(JSONObject& request) { return CallText("AnalyticsBatchDetails", request); }
  JSONText AnalyticsSkillsList(JSONObject& request) { return CallText("AnalyticsSkillsList", request); }
  JSONText AnalyticsSkillDetails(JSONObject& request) { return CallText("AnalyticsSkillDetails", request); }
  JSONText AnalyticsTrunkDetails(JSONObject& request) { return CallText("AnalyticsTrunkDetails", request); }
  JSONText AnalyticsAccountDidDetails(JSONObject& request) { return CallText("AnalyticsAccountDidDetails", request); }
  JSONText AnalyticsCapabilitiesDetails(JSONObject& request) { return CallText("AnalyticsCapabilitiesDetails", request); }

  // Channels and rates.
  JSONText GetAvailableChannels(JSONObject& request) { return CallText("GetAvailableChannels", request); }
  JSONText SetManualRateAvailableAgents(JSONObject& request) { return CallText("SetManualRateAvailableAgents", request); }
private:
  mutable std::mutex m_mutex;  // guards m_cassandraNodes
  JSONObject::JSONArray m_cassandraNodes;
};

}  // namespace NOutboundEngineClient
