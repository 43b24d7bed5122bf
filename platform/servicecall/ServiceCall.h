// The JSON request/reply convention of the in-house service clients over
// the network library (see PROTOCOL.md): one request text names a command
// and carries its JSON arguments; one reply text is a JSON object with
// "result" ("OK" or an error code) and, on error, "reason".
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "JSONObject.h"
#include "JSONText.h"
#include "Network.h"

namespace NServiceCall {

struct Request {
  std::string command;
  std::string origin;
  JSONObject arguments;

  std::string ToText() const;
  // Throws std::invalid_argument when the text is not a request.
  static Request Parse(const std::string& text);
};

// The reply of a failed command, as a service sends it.
JSONObject MakeErrorReply(const std::string& result, const std::string& reason);

// Throws std::runtime_error "<command>: <reason>" unless "result" is "OK".
void CheckResult(const std::string& command, const JSONObject& reply);

// Sends requests to the servers of one cluster; safe from several threads,
// also while servers are being added. At most kMaxPending requests wait for
// their replies at one time; a call beyond that waits for room, within its
// own time-out, instead of failing at once, and fails unsent with
// "<command>: limit of 500 waiting requests reached" when none came free.
class CCaller {
public:
  static constexpr std::size_t kMaxPending = 500;

  CCaller(const std::string& clusterId, const std::string& origin);

  void AddServer(const NNetwork::Endpoint& server);
  bool HasServers() const;
  // The reply object; throws std::runtime_error when no server answered in
  // time (NNetwork::NoTimeout waits for as long as the connection lives) or
  // the reply is no JSON object.
  JSONObject Call(const std::string& command, const JSONObject& arguments, int timeoutSeconds);
  // The same reply kept as its text, checked to be a JSON object; the same
  // failures.
  JSONText CallText(const std::string& command, const JSONObject& arguments, int timeoutSeconds);

private:
  class CSlot;

  // The reply text; throws when no server answered in time.
  std::string Send(const std::string& command, const JSONObject& arguments, int timeoutSeconds);

  const std::string m_origin;
  std::unique_ptr<NNetwork::CClient> m_client;

  std::mutex m_roomMutex;
  std::condition_variable m_room;
  std::size_t m_inFlight = 0;  // guarded by m_roomMutex
};

}  // namespace NServiceCall
