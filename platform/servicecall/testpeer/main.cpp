// A service node as a process of its own, for specs that cannot link the
// peer: `servicecall_testpeer <clusterID>` listens on 127.0.0.1 (ephemeral
// port), prints "port <n>", then reads one command per line on stdin and
// answers each with one line on stdout, so the driving script knows the
// command took effect:
//
//   reply <command> <text>              answer with the text as it stands -> ok
//   delay <command> <ms> <text>         answer with the text after <ms> milliseconds,
//                                       holding no server thread meanwhile -> ok
//   error <command> <result> <reason>   answer {"result", "reason"}       -> ok
//   garbage <command>                   answer a text that is no JSON     -> ok
//   silence <command>                   never answer                      -> ok
//   default <command>                   answer {"result": "OK"}           -> ok
//   received <command>                  the requests of that command so far, one
//                                       JSON array of {"command", "origin", "arguments"}
//   quit                                exit (as does the end of stdin)

#include "testing/ServicePeer.h"
#include "testing/CommandLines.h"

#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string Rest(std::istringstream& line) {
  std::string rest;
  std::getline(line >> std::ws, rest);
  return rest;
}

std::string Obey(NServiceCall::CServicePeer& peer, const std::string& text) {
  using NServiceCall::PeerScript;
  std::istringstream line(text);
  std::string verb, command;
  line >> verb >> command;
  if (verb == "reply") {
    peer.SetScript(command, PeerScript::Answer(Rest(line)));
  } else if (verb == "delay") {
    long milliseconds = 0;
    line >> milliseconds;
    peer.SetScript(command, PeerScript::Answer(Rest(line)).After(std::chrono::milliseconds(milliseconds)));
  } else if (verb == "error") {
    std::string result;
    line >> result;
    peer.SetScript(command, PeerScript::Error(result, Rest(line)));
  } else if (verb == "garbage") {
    peer.SetScript(command, PeerScript::Garbage());
  } else if (verb == "silence") {
    peer.SetScript(command, PeerScript::Quiet());
  } else if (verb == "default") {
    peer.ClearScript(command);
  } else if (verb == "received") {
    JSONObject requests = JSONObject::MakeArray();
    for (const NServiceCall::Request& request : peer.Received(command)) {
      JSONObject entry = JSONObject::MakeObject();
      entry["command"] = request.command;
      entry["origin"] = request.origin;
      entry["arguments"] = request.arguments;
      requests.Append(std::move(entry));
    }
    return requests.Stringify();
  } else {
    return "unknown command: " + verb;
  }
  return "ok";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: servicecall_testpeer <clusterID>" << std::endl;
    return 2;
  }
  NServiceCall::CServicePeer peer(argv[1]);
  ServeCommandLines(peer.Port(), [&peer](const std::string& line) { return Obey(peer, line); });
  return 0;
}
