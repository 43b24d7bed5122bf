/*
 * Keeps the process-wide map of cluster clients and the set of router endpoints, both under one
 * mutex. A client gets the endpoints known when it is created, and later ones arrive through
 * DiscoverIRs.
 */
#include "ClusterClients.h"

namespace IRLink {

std::map<std::string, ClientPtr> g_agentIRClients;
std::set<NNetwork::Endpoint> g_knownServers;
std::mutex g_clientsMutex;

namespace {
// Requests one client may have waiting for replies at a time.
const std::size_t kMaxPendingRequests = 500;
}  // namespace

ClientPtr GetClusterClient(const std::string& clusterId) {
  std::lock_guard<std::mutex> lock(g_clientsMutex);
  auto found = g_agentIRClients.find(clusterId);
  if (found != g_agentIRClients.end()) return found->second;
  ClientPtr client = std::make_shared<NNetwork::CClient>(clusterId, "", kMaxPendingRequests, nullptr);
  // This comes before the emplace so that an exception here leaves no half-prepared client in the
  // map.
  client->DiscoverServers(g_knownServers);
  g_agentIRClients.emplace(clusterId, client);
  return client;
}

void AddKnownIRs(const std::vector<std::string>& addresses) {
  std::lock_guard<std::mutex> lock(g_clientsMutex);
  for (const std::string& address : addresses) g_knownServers.insert(NNetwork::Endpoint(address));
}

void GiveIRsToClients() {
  std::lock_guard<std::mutex> lock(g_clientsMutex);
  for (auto& entry : g_agentIRClients) entry.second->DiscoverServers(g_knownServers);
}

void DiscoverIRs(const std::vector<std::string>& addresses) {
  // Both calls lock the non-recursive mutex themselves, so the caller must not hold it. A client
  // created between them already gets the new endpoints from GetClusterClient.
  AddKnownIRs(addresses);
  GiveIRsToClients();
}

}  // namespace IRLink
