/*
 * Thin layer over CServiceClient: the constructor and the server registration only add a fixed
 * name and forward their arguments.
 */
#include "AsteriskClient.h"

namespace NAsteriskClient {

CAsteriskClient::CAsteriskClient(const std::string& clusterID, const std::string& origin)
    : CServiceClient("CAsteriskClient", clusterID, origin) {}

void CAsteriskClient::AddKnownTelephonyProxy(const std::string& address, const std::string& port) {
  AddServer("AddKnownTelephonyProxy", address, port);
}

}  // namespace NAsteriskClient
