// Searches on a list of Elasticsearch servers over HTTP with Basic
// authentication. Each search posts the query to "/<index>/_search" of one
// server; a server that cannot be reached, times out or answers with a 5xx
// status is passed over for the next one, and the server that answered
// is asked first next time. The list can be replaced while searches run.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "JSONObject.h"
#include "Query.h"

namespace CppElastic {

struct Timeouts {
  unsigned connectSeconds = 2;
  unsigned requestSeconds = 10;  // the whole exchange with one server
};

class Connection {
public:
  typedef std::shared_ptr<Connection> Ptr;

  // `servers`: objects {"host": text, "port": number, "userId": text,
  // "userPwd": text}; the user and password may be absent (no
  // authentication). A server of another form throws std::invalid_argument.
  static Ptr Create(const JSONObject::JSONArray& servers, const Timeouts& timeouts = Timeouts());
  Connection(const JSONObject::JSONArray& servers, const Timeouts& timeouts);

  // Replaces the list; a list with a bad server throws and changes nothing.
  void SetServers(const JSONObject::JSONArray& servers);

  // The hits of the VCC's interactions index, in the order of the query's
  // sort terms: with `sourceOnly` each hit's "_source" document, otherwise
  // the whole hit. Throws std::runtime_error when no server answered or the
  // answer is an error or unreadable.
  JSONObject::JSONArray SearchInteractions(const std::string& vcc, const Query& query,
                                           bool sourceOnly);

  // The index of a VCC's interactions: "interactions-" and the VCC lower-cased,
  // every byte but letters, digits, "-" and "_" percent-escaped, so that no
  // VCC text can reach another path.
  static std::string InteractionsIndex(const std::string& vcc);

private:
  struct Server {
    std::string host;
    int port;
    std::string authorization;  // the header line, empty without a user
  };
  struct ServerList {
    std::vector<Server> servers;
    size_t preferred = 0;  // guarded by Connection::m_mutex
  };

  static std::shared_ptr<ServerList> ParseServers(const JSONObject::JSONArray& servers);

  const Timeouts m_timeouts;
  std::mutex m_mutex;  // guards m_servers and each list's preferred index
  std::shared_ptr<ServerList> m_servers;
};

}  // namespace CppElastic
