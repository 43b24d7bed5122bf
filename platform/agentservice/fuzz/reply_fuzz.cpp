// Any bytes as a service node's reply: checked as the caller checks a reply
// (a JSON object, either parsed or kept as its text), its result read, and
// "value" read in every typed way the service clients read it, the agent
// status and waiting summary records among them. A malformed reply is a
// std::runtime_error; nothing may crash or leak.
#include "AgentServiceRecords.h"
#include "JSONText.h"
#include "ReplyReading.h"
#include "ServiceCall.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

template <class Read>
void Try(Read read) {
  try {
    read();
  } catch (const std::runtime_error&) {
  }
}

void ReadValue(const JSONObject& reply) {
  using NAgentServiceClient::AgentStatusFrom;
  using NAgentServiceClient::SummaryFrom;
  const NServiceCall::CReplyReader reader("Command", reply);
  Try([&] { reader.Text("value"); });
  Try([&] { reader.Flag("value"); });
  Try([&] { reader.Integer("value"); });
  Try([&] { reader.Number("value"); });
  Try([&] { reader.Flag("found"); });
  Try([&] {
    for (const JSONObject::Member& entry : reader.Object("value")) reader.TextOf(*entry.second);
  });
  Try([&] {
    const JSONObject& values = reader.Array("value");
    for (size_t i = 0; i < values.Size(); ++i) {
      Try([&] { AgentStatusFrom("Command", values[static_cast<int>(i)]); });
      Try([&] { reader.Nested(values[static_cast<int>(i)]).Integer("available"); });
    }
  });
  Try([&] { AgentStatusFrom("Command", reply["value"]); });
  Try([&] { SummaryFrom("Command", reply["value"]); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    JSONText::Check(text);
  } catch (const JSONObject::ParseError&) {
  }
  JSONObject reply;
  try {
    reply = JSONObject::StaticParse(text);
  } catch (const std::exception&) {
    return 0;
  }
  if (reply.GetType() != JSONObject::JST_OBJ) return 0;
  Try([&] { NServiceCall::CheckResult("Command", reply); });
  ReadValue(reply);
  return 0;
}
