#include "ClockwellClients.h"

#include <map>
#include <mutex>

namespace Clockwell {

namespace {

std::mutex g_clientsMutex;
std::map<std::string, std::shared_ptr<GlobalTime::Client>> g_clients;

}  // namespace

std::shared_ptr<GlobalTime::Client> ClientFor(const std::string& clusterId) {
  std::lock_guard<std::mutex> lock(g_clientsMutex);
  std::shared_ptr<GlobalTime::Client>& client = g_clients[clusterId];
  if (!client) client = std::make_shared<GlobalTime::Client>(clusterId, nullptr);
  return client;
}

void ForgetClients() {
  std::map<std::string, std::shared_ptr<GlobalTime::Client>> forgotten;
  {
    std::lock_guard<std::mutex> lock(g_clientsMutex);
    forgotten.swap(g_clients);
  }
  // Clients no object holds stop here, outside the lock: stopping waits for
  // their polling thread.
}

}  // namespace Clockwell
