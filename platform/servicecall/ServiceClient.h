// What every in-house service client shares: the servers of its cluster,
// the time-out of its calls, the logger its transport faults go to, and the
// two ways a member calls a command. A client derives from it and gives each
// service command a member of the same name.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "JSONObject.h"
#include "ServiceCall.h"
#include "libQuillet2Cpp.h"

namespace NServiceCall {

class CServiceClient {
public:
  // `name` heads the client's log lines; `origin` names the calling program
  // in every request.
  CServiceClient(const char* name, const std::string& clusterID, const std::string& origin);
  virtual ~CServiceClient() = default;

  // Transport faults are logged here as warnings; without a logger nothing is logged.
  void SetLogger(const NLibQuillet2Cpp::CLogger& logger);

  // Seconds that a call waits for its reply (5 unless changed).
  void SetTimeout(int seconds);

  // Whether any server of the cluster was added.
  bool HasServers() const;

  // The address of this node, sent by the clients whose commands carry a
  // "clientAddress" ("" until set).
  void SetClientAddress(const std::string& address);

protected:
  std::string ClientAddress() const;

  // Adds a server of the cluster; known ones stay. std::invalid_argument
  // "<member>: invalid address '<address>:<port>'" unless the address is
  // given and the port is decimal text from 1 to 65535.
  void AddServer(const char* member, const std::string& address, const std::string& port);

  // The reply object as it came, whatever its "result"; std::runtime_error
  // only for a transport fault (no server, time-out, a reply that is no
  // JSON object).
  JSONObject Call(const std::string& command, const JSONObject& arguments);
  // As Call, and also std::runtime_error "<command>: <reason>" unless
  // "result" is "OK".
  JSONObject CallChecked(const std::string& command, const JSONObject& arguments);
  // As Call, the reply kept as its text: for members whose callers hand the
  // reply on whole (the Lua bindings decode it straight from the text).
  JSONText CallText(const std::string& command, const JSONObject& arguments);

private:
  // Runs one call of m_caller, logging its failure before passing it on.
  template <class Work>
  auto Logged(Work call) -> decltype(call());

  const char* const m_name;
  CCaller m_caller;
  std::atomic<int> m_timeout{5};

  mutable std::mutex m_addressMutex;
  std::string m_clientAddress;  // guarded by m_addressMutex

  std::mutex m_loggerMutex;
  std::shared_ptr<NLibQuillet2Cpp::CLogger> m_logger;
};

}  // namespace NServiceCall
