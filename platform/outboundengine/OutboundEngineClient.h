// Client of the outbound engine cluster: campaign process lookups and the
// supervisor indicator exchange, over the JSON convention of ServiceCall.h.
// Every failure is a std::exception whose text can be shown to a script.
// All calls are safe from several threads at once, also while engines are
// being added.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "JSONObject.h"
#include "ServiceCall.h"
#include "libQuillet2Cpp.h"

namespace NOutboundEngineClient {

class COutboundEngineClient {
public:
  // `origin` names the calling program in every request.
  COutboundEngineClient(const std::string& clusterID, const std::string& origin);

  // Failed calls are logged here as warnings; without a logger nothing is logged.
  void SetLogger(const NLibQuillet2Cpp::CLogger& logger);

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

  // Seconds that a call waits for its reply (5 unless changed).
  void SetTimeout(int seconds);

  // The id of the campaign's running process; "" when it has none.
  std::string GetCampaignProcessId(const std::string& vcc, const std::string& campaign);

  // Sends the supervisor's indicators of one process and gives the engine's
  // reply object as it came ("result", "reason", "indicators"), also when
  // "result" is not "OK"; only a missing or unreadable reply throws.
  JSONObject SwapSupervisorIndicators(const JSONObject& request);

private:
  JSONObject Call(const std::string& command, const JSONObject& arguments);

  NServiceCall::CCaller m_caller;
  std::atomic<int> m_timeout{5};

  mutable std::mutex m_mutex;  // guards m_logger and m_cassandraNodes
  std::shared_ptr<NLibQuillet2Cpp::CLogger> m_logger;
  JSONObject::JSONArray m_cassandraNodes;
};

}  // namespace NOutboundEngineClient
