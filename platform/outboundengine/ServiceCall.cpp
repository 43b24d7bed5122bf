/*
 * Turns service commands into JSON text and replies back into objects. Request::ToText and
 * Request::Parse are the two directions of one form with the members command, origin and
 * arguments. CCaller::Call sends such a text and returns whatever JSON object comes back; judging
 * its "result" is a separate step, CheckResult, which throws unless it is "OK".
 */
#include "ServiceCall.h"

#include <stdexcept>

namespace NServiceCall {

namespace {

// Requests waiting for a reply at one time, per client.
const std::size_t kMaxPending = 500;

}  // namespace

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
  // The object test stands first, so members are looked up only in an object.
  if (request.GetType() != JSONObject::JST_OBJ ||
      request["command"].GetType() != JSONObject::JST_STRING ||
      request["command"].toString().empty()) {
    throw std::invalid_argument("request without a command");
  }
  Request parsed;
  parsed.command = request["command"].toString();
  // The origin may be missing: without a text it stays empty and the request is still accepted.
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
  // Without a text reason the JSON form of "result" is reported instead, so the error still shows
  // what the service answered.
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

JSONObject CCaller::Call(const std::string& command, const JSONObject& arguments,
                         int timeoutSeconds) {
  Request request{command, m_origin, arguments};
  NNetwork::UserReply reply = m_client->Send(request.ToText(), timeoutSeconds);
  // Transport failures, a time-out among them, end here with one common text.
  if (!reply.success) {
    throw std::runtime_error(command + ": no reply from the service");
  }
  JSONObject parsed;
  try {
    parsed = JSONObject::StaticParse(reply.response);
  } catch (const std::exception& error) {
    throw std::runtime_error(command + ": the reply is no JSON: " + error.what());
  }
  // Valid JSON is not enough: ["OK"] parses, but callers read members by name.
  if (parsed.GetType() != JSONObject::JST_OBJ) {
    throw std::runtime_error(command + ": the reply is no JSON object");
  }
  return parsed;
}

}  // namespace NServiceCall
