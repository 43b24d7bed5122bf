// The process's cluster time clients, one per cluster id, shared by every
// "Clockwell" object and Lua state that names the cluster. Objects share
// ownership of their client, so an object kept after the module's last unload
// goes on working; the registry only forgets the clients then.
#pragma once

#include "client.h"

#include <memory>
#include <string>

namespace Clockwell {

// The cluster's client, created (with no thread pool) on first use.
std::shared_ptr<GlobalTime::Client> ClientFor(const std::string& clusterId);
// Drops the registry's share of every client; a later ClientFor creates anew.
void ForgetClients();

}  // namespace Clockwell
