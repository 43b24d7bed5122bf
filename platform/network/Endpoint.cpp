/*
 * Holds an address as two strings, given separately or split at the first colon, and compares both
 * as text.
 */
#include "Network.h"

#include <tuple>

namespace NNetwork {

Endpoint::Endpoint(const std::string& ip_, const std::string& port_) : ip(ip_), port(port_) {}

Endpoint::Endpoint(const std::string& address) {
  std::string::size_type colon = address.find(':');
  if (colon == std::string::npos) {
    ip = address;
    port = address;
  } else {
    ip = address.substr(0, colon);
    port = address.substr(colon + 1);
  }
}

bool Endpoint::operator<(const Endpoint& other) const {
  // Ports sort as text too, so "10" comes before "9".
  return std::tie(ip, port) < std::tie(other.ip, other.port);
}

bool Endpoint::operator==(const Endpoint& other) const {
  return ip == other.ip && port == other.port;
}

}  // namespace NNetwork
