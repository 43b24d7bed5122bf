// A service node as a process of its own, for specs that cannot link the
// peer and for the reference pages' examples. kUsage (printed by --help) is
// the reference of its stdin commands; each is answered with one line on
// stdout, so the driving script knows the command took effect.

#include "testing/ServicePeer.h"
#include "testing/CommandLines.h"
#include "testing/ProgramUsage.h"

#include <iostream>
#include <sstream>
#include <string>

namespace {

// A raw string, so its line breaks and indentation are printed as they stand. The verbs listed
// here have to match the branches of Obey.
const char* const kUsage = R"(usage: servicecall_testpeer CLUSTER_ID
A node of any service of cluster CLUSTER_ID: listens on 127.0.0.1 (a port the
system picks), prints "port <n>", then obeys one command per line on stdin,
answering each with one line on stdout. Requests it has no reply for get
{"result": "OK"}. It exits at "quit" or when stdin ends, so keep stdin open
(for example `(echo "reply GetStatus {...}"; cat) | servicecall_testpeer c1`).

Options:
  -h, --help                         this text

Commands on stdin:
  reply COMMAND TEXT                 answer COMMAND with TEXT as it stands     -> ok
  delay COMMAND MS TEXT              answer with TEXT after MS milliseconds,
                                     holding no server thread meanwhile        -> ok
  error COMMAND RESULT REASON        answer {"result": RESULT, "reason": REASON} -> ok
  garbage COMMAND                    answer a text that is no JSON             -> ok
  silence COMMAND                    never answer                              -> ok
  default COMMAND                    answer {"result": "OK"} again             -> ok
  received COMMAND                   the requests of COMMAND so far, one JSON array
                                     of {"command", "origin", "arguments"}
  quit                               exit
)";

// Skips the blanks before the text and returns what is left of the line with its inner spaces
// kept, or "" when nothing follows.
std::string Rest(std::istringstream& line) {
  std::string rest;
  std::getline(line >> std::ws, rest);
  return rest;
}

// Carries out one stdin line and returns the line to print for it. The verb and the command are
// read first as single words, and each branch then reads its own operands from the same stream, so
// the order of the reads is the order of the words on the line.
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
    // For "delay Echo 1500 [1, 2]" the stream has already given up "Echo" and 1500, so Rest
    // returns "[1, 2]", which the peer sends 1.5 seconds after the request arrived.
    peer.SetScript(command, PeerScript::Answer(Rest(line)).After(std::chrono::milliseconds(milliseconds)));
  } else if (verb == "error") {
    std::string result;
    line >> result;
    // The result is one word and the reason may be several: "error Find NOT_FOUND no such thing"
    // gives "NOT_FOUND" and "no such thing".
    peer.SetScript(command, PeerScript::Error(result, Rest(line)));
  } else if (verb == "garbage") {
    peer.SetScript(command, PeerScript::Garbage());
  } else if (verb == "silence") {
    peer.SetScript(command, PeerScript::Quiet());
  } else if (verb == "default") {
    // Without a script the peer falls back on its built-in OK reply. Clearing a command that has
    // no script changes nothing.
    peer.ClearScript(command);
  } else if (verb == "received") {
    // Starts as an array, so a command that was not received yet is answered with an empty array
    // rather than an error. Reading the requests does not remove them, and a later "received"
    // lists them again.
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
    // An empty line ends up here too, with an empty verb. "quit" has no branch, so it has to be
    // handled before a line reaches Obey.
    return "unknown command: " + verb;
  }
  return "ok";
}

}  // namespace

int main(int argc, char** argv) {
  CheckProgramOptions(argc, argv, kUsage);
  if (argc != 2) ExitWithUsage(kUsage);
  // The constructor starts the server, so that happens before the port is handed on. The peer
  // outlives the command loop, whose callback refers to it, and its destructor stops the server
  // and joins the threads on return.
  NServiceCall::CServicePeer peer(argv[1]);
  ServeCommandLines(peer.Port(), [&peer](const std::string& line) { return Obey(peer, line); });
  return 0;
}
