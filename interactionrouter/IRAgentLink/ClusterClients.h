// The process-wide registry of routeseat: one network client per cluster id,
// shared by every "IRAgentLink" object of that id in any Lua state, and the
// router endpoints announced through DiscoverIRs. Both only grow and live as
// long as the module's code stays loaded.
//
// The endpoints are not tied to a cluster id: every client is handed every
// endpoint announced so far. Commands still never cross tenants, because a
// router node refuses a client whose cluster id is not its own (the network
// library's greeting check), so a client only ever sends to its own cluster.
#pragma once

#include "Network.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace IRLink {

typedef std::shared_ptr<NNetwork::CClient> ClientPtr;

extern std::map<std::string, ClientPtr> g_agentIRClients;  // by cluster id, case significant
extern std::set<NNetwork::Endpoint> g_knownServers;
extern std::mutex g_clientsMutex;  // guards both

// The client of a cluster id, created on first use (with an empty greeting)
// and handed every known endpoint. A failure leaves the registry unchanged.
ClientPtr GetClusterClient(const std::string& clusterId);

// Adds "address:port" texts to the known endpoints, then hands the whole set
// to every client, in cluster-id order.
void DiscoverIRs(const std::vector<std::string>& addresses);
void AddKnownIRs(const std::vector<std::string>& addresses);
void GiveIRsToClients();

}  // namespace IRLink
