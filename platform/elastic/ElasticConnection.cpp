/*
 * Posts a search to the servers of a list in turn until one gives a usable status, then hands the
 * reply to the ElasticReply functions. ParseServers checks the JSON list and builds a ServerList
 * whose servers do not change afterwards; SetServers swaps in a new one. A search takes its own
 * shared pointer under m_mutex and does its network work without the lock, so a replaced list
 * lives on until the last search using it ends.
 */
#include "ElasticConnection.h"

#include <stdexcept>

#include "CPPurl.h"
#include "ElasticReply.h"

namespace CppElastic {

namespace {

std::string Address(const std::string& host, int port) {
  return host + ":" + std::to_string(port);
}

// Host names and IPv4 or bracketed IPv6 addresses only: anything else could
// change the URL the request goes to.
bool IsHost(const std::string& host) {
  // An allow list: "a/b" or "user@a" is refused because of the "/" or "@".
  return !host.empty() &&
         host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                "0123456789.-_:[]") == std::string::npos;
}

}  // namespace

Connection::Ptr Connection::Create(const JSONObject::JSONArray& servers,
                                   const Timeouts& timeouts) {
  return std::make_shared<Connection>(servers, timeouts);
}

Connection::Connection(const JSONObject::JSONArray& servers, const Timeouts& timeouts)
    : m_timeouts(timeouts), m_servers(ParseServers(servers)) {
  CPPurl::InitCurl();
}

void Connection::SetServers(const JSONObject::JSONArray& servers) {
  // Parsed before the lock is taken, so a bad list throws with the old one still in place and
  // searches wait only for the pointer swap.
  auto list = ParseServers(servers);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_servers = list;
}

std::shared_ptr<Connection::ServerList> Connection::ParseServers(
    const JSONObject::JSONArray& servers) {
  auto list = std::make_shared<ServerList>();
  for (const auto& entry : servers) {
    const JSONObject& host = entry["host"];
    const JSONObject& port = entry["port"];
    const JSONObject& user = entry["userId"];
    const JSONObject& password = entry["userPwd"];
    // A missing host or port fails the type test. The port's range is tested in 64 bits, since
    // 4294967305 narrowed to 32 bits could pass as 9; toInt below then gets a value that fits.
    bool valid = host.GetType() == JSONObject::JST_STRING && IsHost(host.toString()) &&
                 port.GetType() == JSONObject::JST_INT && port.toInt64() >= 1 &&
                 port.toInt64() <= 65535 &&
                 (user.IsNull() || user.GetType() == JSONObject::JST_STRING) &&
                 (password.IsNull() || password.GetType() == JSONObject::JST_STRING);
    if (!valid) {
      throw std::invalid_argument("CppElastic: invalid server " + entry.Stringify());
    }
    Server server{host.toString(), port.toInt(), ""};
    // Either a user or a password is enough for the header; the absent one counts as empty text.
    if (!user.toString().empty() || !password.toString().empty()) {
      server.authorization =
          "Authorization: Basic " + JSONObject::toBase64(user.toString() + ":" + password.toString());
    }
    list->servers.push_back(server);
  }
  return list;
}

std::string Connection::InteractionsIndex(const std::string& vcc) {
  static const char hex[] = "0123456789ABCDEF";
  std::string index = "interactions-";
  // "Ab/c" gives "interactions-ab%2Fc". The byte is unsigned so that values from 0x80 up still
  // give table indexes from 0 to 15, and the explicit ranges keep the result independent of the
  // locale. Names that differ only in ASCII case share an index.
  for (unsigned char byte : vcc) {
    if (byte >= 'A' && byte <= 'Z') {
      byte = static_cast<unsigned char>(byte - 'A' + 'a');
    }
    if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
        byte == '_') {
      index += static_cast<char>(byte);
    } else {
      index += '%';
      index += hex[byte >> 4];
      index += hex[byte & 0xF];
    }
  }
  return index;
}

JSONObject::JSONArray Connection::SearchInteractions(const std::string& vcc, const Query& query,
                                                     bool sourceOnly) {
  std::shared_ptr<ServerList> list;
  size_t first;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    list = m_servers;
    // Read under the same lock as the pointer; the index belongs to this very list.
    first = list->preferred;
  }
  const size_t count = list->servers.size();
  if (count == 0) {
    throw std::runtime_error("CppElastic: no Elasticsearch server configured");
  }

  const std::string path = "/" + InteractionsIndex(vcc) + "/_search";
  const std::string body = query.ToJson().Stringify();
  std::string failures;
  // Each server is tried at most once, from the preferred one round: with three servers and first
  // 2, the order is 2, 0, 1. The timeouts apply to each attempt, so at the default 10 s three
  // silent servers can take about 30 s.
  for (size_t attempt = 0; attempt < count; ++attempt) {
    const size_t index = (first + attempt) % count;
    const Server& server = list->servers[index];
    const std::string address = Address(server.host, server.port);
    // An empty Expect line keeps libcurl from waiting for "100 Continue".
    CPPurl::t_headers headers = {"Expect:"};
    if (!server.authorization.empty()) {
      headers.push_back(server.authorization);
    }
    CPPurl http;
    http.SetConnectionTimeout(m_timeouts.connectSeconds);
    http.SetTimeout(m_timeouts.requestSeconds);
    std::string response;
    int status = 0;
    try {
      response = http.Post("http://" + address + path, body.data(), body.size(),
                           "application/json", headers);
      status = ReplyStatus(http.GetLastHeader());
    } catch (const std::exception& error) {
      failures += (failures.empty() ? "" : "; ") + address + ": " + error.what();
      continue;
    }
    // A status of 0, when the reply had no readable status line, also moves on to the next server.
    // A 4xx does not: that server did answer, and its refusal is reported below.
    if (status < 200 || status >= 500) {
      failures += (failures.empty() ? "" : "; ") + address + ": HTTP status " +
                  std::to_string(status);
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Stored in the list this search used, even if SetServers has replaced it meanwhile, so the
      // index stays within its own list. A server that refuses the query is remembered too.
      list->preferred = index;
    }
    if (status >= 300) {
      throw std::runtime_error("CppElastic: " + address + " answered " + std::to_string(status) +
                               ": " + RefusalReason(response));
    }
    // A malformed reply throws from here; the remaining servers are not tried.
    return ReplyHits(response, sourceOnly, address);
  }
  // Reached only when every attempt failed; the message gives each server's address and failure in
  // the order tried.
  throw std::runtime_error("CppElastic: no Elasticsearch server answered: " + failures);
}

}  // namespace CppElastic
