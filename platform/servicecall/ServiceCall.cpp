#include "ServiceCall.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>

namespace NServiceCall {

using Clock = std::chrono::steady_clock;

namespace {

// A call that found no place among the kMaxPending: it was never sent.
std::runtime_error LimitReached(const std::string& command) {
  return std::runtime_error(command + ": limit of " + std::to_string(CCaller::kMaxPending) +
                            " waiting requests reached");
}

}  // namespace

// One of the kMaxPending places, waited for until the deadline and held
// until the call is over.
class CCaller::CSlot {
public:
  CSlot(CCaller& caller, int timeoutSeconds, Clock::time_point deadline) : m_caller(caller) {
    std::unique_lock<std::mutex> lock(caller.m_roomMutex);
    auto free = [&caller] { return caller.m_inFlight < kMaxPending; };
    if (timeoutSeconds == NNetwork::NoTimeout) {
      caller.m_room.wait(lock, free);
      m_taken = true;
    } else {
      m_taken = caller.m_room.wait_until(lock, deadline, free);
    }
    if (m_taken) ++caller.m_inFlight;
  }
  ~CSlot() {
    if (!m_taken) return;
    {
      std::lock_guard<std::mutex> lock(m_caller.m_roomMutex);
      --m_caller.m_inFlight;
    }
    m_caller.m_room.notify_one();
  }
  CSlot(const CSlot&) = delete;
  CSlot& operator=(const CSlot&) = delete;

  bool Taken() const { return m_taken; }

private:
  CCaller& m_caller;
  bool m_taken = false;
};

std::string Request::ToText() const {
  JSONObject request = JSONObject::MakeObject();
  request["command"] = command;
  request["origin"] = origin;
  request["arguments"] = arguments;
  return request.Stringify();
}

Request Request::Parse(const std::string& text) {
  JSONObject request;
  try {
    request = JSONObject::StaticParse(text);
  } catch (const std::exception& error) {
    throw std::invalid_argument(std::string("request is no JSON: ") + error.what());
  }
  if (request.GetType() != JSONObject::JST_OBJ ||
      request["command"].GetType() != JSONObject::JST_STRING ||
      request["command"].toString().empty()) {
    throw std::invalid_argument("request without a command");
  }
  Request parsed;
  parsed.command = request["command"].toString();
  if (request["origin"].GetType() == JSONObject::JST_STRING) {
    parsed.origin = request["origin"].toString();
  }
  parsed.arguments = request["arguments"];
  return parsed;
}

JSONObject MakeErrorReply(const std::string& result, const std::string& reason) {
  JSONObject reply = JSONObject::MakeObject();
  reply["result"] = result;
  reply["reason"] = reason;
  return reply;
}

void CheckResult(const std::string& command, const JSONObject& reply) {
  if (reply["result"].GetType() == JSONObject::JST_STRING && reply["result"].toString() == "OK") {
    return;
  }
  std::string reason = reply["reason"].GetType() == JSONObject::JST_STRING
                           ? reply["reason"].toString()
                           : reply["result"].Stringify();
  throw std::runtime_error(command + ": " + reason);
}

CCaller::CCaller(const std::string& clusterId, const std::string& origin)
    : m_origin(origin),
      m_client(std::make_unique<NNetwork::CClient>(clusterId, "", kMaxPending, nullptr)) {}

void CCaller::AddServer(const NNetwork::Endpoint& server) { m_client->DiscoverServers({server}); }

bool CCaller::HasServers() const { return !m_client->GetKnownServers().empty(); }

std::string CCaller::Send(const std::string& command, const JSONObject& arguments,
                          int timeoutSeconds) {
  const std::string text = Request{command, m_origin, arguments}.ToText();
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  NNetwork::UserReply reply;
  {
    CSlot slot(*this, timeoutSeconds, deadline);
    if (!slot.Taken()) throw LimitReached(command);
    // The network library counts whole seconds: what is left of the time-out,
    // rounded up, so a call that waited for room still gets its last second.
    int remaining = timeoutSeconds;
    if (timeoutSeconds > 0) {
      auto left = std::chrono::ceil<std::chrono::seconds>(deadline - Clock::now()).count();
      remaining = static_cast<int>(left < 1 ? 1 : left);
    }
    reply = m_client->Send(text, remaining);
  }
  if (!reply.success) {
    // Apart, so that a log tells a service never reached from one that did not
    // answer, and both from a request that never left for want of a place.
    // No call reaches the client's own limit today: it is kMaxPending too, and
    // every request the client counts holds a slot until the client let it go.
    // Kept so that the text stays right should the two limits ever part.
    if (reply.limited) throw LimitReached(command);
    throw std::runtime_error(command + (reply.sent ? ": no reply from the service"
                                                   : ": no connected service"));
  }
  return std::move(reply.response);
}

JSONObject CCaller::Call(const std::string& command, const JSONObject& arguments,
                         int timeoutSeconds) {
  const std::string reply = Send(command, arguments, timeoutSeconds);
  JSONObject parsed;
  try {
    parsed = JSONObject::StaticParse(reply);
  } catch (const std::exception& error) {
    throw std::runtime_error(command + ": the reply is no JSON: " + error.what());
  }
  if (parsed.GetType() != JSONObject::JST_OBJ) {
    throw std::runtime_error(command + ": the reply is no JSON object");
  }
  return parsed;
}

JSONText CCaller::CallText(const std::string& command, const JSONObject& arguments,
                           int timeoutSeconds) {
  JSONText checked;
  try {
    checked = JSONText::Check(Send(command, arguments, timeoutSeconds));
  } catch (const JSONObject::ParseError& error) {
    throw std::runtime_error(command + ": the reply is no JSON: " + error.what());
  }
  if (checked.RootType() != JSONObject::JST_OBJ) {
    throw std::runtime_error(command + ": the reply is no JSON object");
  }
  return checked;
}

}  // namespace NServiceCall
