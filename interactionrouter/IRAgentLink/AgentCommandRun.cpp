// One frame for every agent operation: read the row's arguments (faults are
// Lua errors, raised before anything is sent), build and send its command,
// and turn the reply, a failed send or an exception into the row's kind of
// result.
#include "AgentIRLink.h"

#include "IRProtocol.h"
#include "LuaValues.h"

#include <cstring>

namespace IRLink {

namespace {

CommandArguments ReadArguments(lua_State* L, ArgumentKinds kinds) {
  CommandArguments values(2 + std::strlen(kinds));
  for (int i = 0; kinds[i]; ++i) {
    const int narg = i + 2;
    switch (kinds[i]) {
      case 't':
        values[narg] = JSONObject(CheckText(L, narg));
        break;
      case 'v':
        values[narg] = ReadValue(L, narg);
        break;
      case 'f':
        values[narg] = JSONObject(lua_toboolean(L, narg) != 0);
        break;
      case 'b':
        values[narg] = JSONObject(lua_isboolean(L, narg) ? lua_toboolean(L, narg) != 0 : true);
        break;
      case 'o':
        values[narg] = JSONObject(OptTimeout(L, narg));
        break;
    }
  }
  return values;
}

int TimeoutOf(const CCommandRow& row, const CommandArguments& arguments) {
  if (row.timeout != kTimeoutArgument) return row.timeout;
  return arguments[std::strchr(row.arguments, 'o') - row.arguments + 2].toInt();
}

// The text a failed text result gives: nil where the row turns "" into nil.
JSONObject TextResult(const CCommandRow& row, const std::string& text) {
  if (text.empty() && row.result == Result::TextOrNil) return JSONObject::Null;
  return JSONObject(text);
}

JSONObject FailureOf(const CCommandRow& row, const std::string& what) {
  switch (row.result) {
    case Result::ReplyTable:
    case Result::FriendData:
      return IRProtocol::MakeInternalError(what);
    case Result::Boolean:
    case Result::Label:
      return JSONObject(false);
    default:
      return JSONObject::Null;
  }
}

}  // namespace

int CAgentIRLink::RunCommand(lua_State* L, const CCommandRow& row) {
  const CommandArguments arguments = ReadArguments(L, row.arguments);
  if (row.result == Result::Stub) {
    lua_pushboolean(L, 1);
    return 1;
  }
  return PushResult(L, pimpl->Run(row, arguments));
}

CLinkResult CAgentIRLink::impl::Run(const CCommandRow& row, const CommandArguments& arguments) {
  try {
    if (row.result == Result::Label) return JSONObject(SendLabelCommand(row, arguments));
    const JSONObject proxyType(row.proxyType ? JSONObject(row.proxyType) : arguments[row.proxyTypeArgument]);
    const JSONObject command = BuildCommand(row, arguments, proxyType);
    // The reply table goes to Lua as the text it came in.
    if (row.result == Result::ReplyTable) return Send(command, TimeoutOf(row, arguments));
    return ResultOfReply(row, SendCommand(command, TimeoutOf(row, arguments)));
  } catch (const std::exception& e) {
    return FailureOf(row, e.what());
  }
}

JSONObject CAgentIRLink::impl::BuildCommand(const CCommandRow& row, const CommandArguments& arguments,
                                            const JSONObject& proxyType) const {
  JSONObject command = IRProtocol::MakeCommand(row.command, std::string());
  command["proxyType"] = proxyType;
  for (const CField* field = row.fields; field->key; ++field) {
    switch (field->from) {
      case From::Argument:
        command[field->key] = arguments[field->argument];
        break;
      case From::True:
      case From::False:
        command[field->key] = JSONObject(field->from == From::True);
        break;
      case From::NoRequestId:
        IRProtocol::SetRequestId(command);
        break;
      case From::FlagIfSet:
        if (arguments[field->argument].toBool()) command[field->key] = JSONObject(true);
        break;
      case From::ParsedText: {
        // Text that is not JSON travels as null.
        JSONObject parsed;
        try {
          parsed.Parse(arguments[field->argument].GetText());
        } catch (const JSONObject::ParseError&) {
        }
        command[field->key] = parsed;
        break;
      }
    }
  }
  return command;
}

JSONObject ResultOfReply(const CCommandRow& row, const JSONObject& reply) {
  switch (row.result) {
    case Result::ReplyTable:
      return reply;
    case Result::TextOrNil:
    case Result::Text:
      return TextResult(row, IRProtocol::IsOK(reply) && reply.Exists(row.member)
                                 ? reply[row.member].Stringify(true)
                                 : std::string());
    case Result::FriendData:
      return IRProtocol::IsOK(reply) ? reply : JSONObject("");
    default:
      return JSONObject(IRProtocol::IsOK(reply));
  }
}

// A detail query for the interaction first; its "interaction" member's
// "type" is the proxy type of the label command. Without that member nothing
// more is sent.
bool CAgentIRLink::impl::SendLabelCommand(const CCommandRow& row, const CommandArguments& arguments) {
  JSONObject detail = IRProtocol::MakeCommand("GetInteractionDetail", "AGENT");
  detail["interactionID"] = arguments[2];
  IRProtocol::SetRequestId(detail);
  JSONObject proxyType;
  if (!LabelProxyType(SendCommand(detail, NNetwork::NoTimeout), proxyType)) return false;
  return IRProtocol::IsOK(SendCommand(BuildCommand(row, arguments, proxyType), row.timeout));
}

bool LabelProxyType(const JSONObject& detail, JSONObject& proxyType) {
  if (!detail.Exists("interaction")) return false;
  proxyType = detail["interaction"]["type"];
  return true;
}

}  // namespace IRLink
