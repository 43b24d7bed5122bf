// The router node test peer as a process of its own, for the busted specs
// and the reference pages' examples. kUsage (printed by --help) is the
// reference of its stdin commands; each is answered with one line on stdout,
// so the driving script knows it took effect.

#include "RouterPeer.h"

#include "JSONObject.h"
#include "testing/CommandLines.h"
#include "testing/ProgramUsage.h"

#include <iostream>
#include <sstream>
#include <string>

namespace {

// Obey has a branch for each command listed here except quit, so adding or renaming one means
// changing both places.
const char* const kUsage = R"(usage: irrouter_testpeer CLUSTER_ID
A router node of cluster CLUSTER_ID: listens on 127.0.0.1 (a port the system
picks), prints "port <n>", then obeys one command per line on stdin, answering
each with one line on stdout. It exits at "quit" or when stdin ends, so keep
stdin open. A COMMAND of "-" stands for requests without a "command" (or that
are not JSON).

Options:
  -h, --help                   this text

Commands on stdin:
  reply COMMAND TEXT           answer COMMAND with TEXT (any bytes)          -> ok
  silence COMMAND              never answer it                               -> ok
  default COMMAND              answer it with {"result": "OK"} again         -> ok
  received COMMAND|* [N]       its requests so far (waiting up to 30 s for N), as a
                               JSON array of {"command", "text", "timeout"}
  greetings [N]                the greetings so far (waiting up to 30 s for N), as a
                               JSON array of texts
  forget                       drop the requests and greetings recorded     -> ok
  greet IP:PORT                greet a proxy there as router node "IR" (waiting up
                               to 30 s for it to connect)                    -> ok | fail
  send TIMEOUT TEXT            send TEXT to the greeted proxy, as JSON
                               {"success": bool, "response": text}
  post CAP|- TIMEOUT TEXT      send it without waiting, to a proxy offering that
                               capability ("-": any)                         -> ok
  answers [N]                  the replies to posts so far (waiting up to 30 s for N),
                               as a JSON array of {"success": bool, "response": text}
  quit                         exit
)";

// Takes what is left of the line after skipping leading blanks; inner and trailing blanks stay.
// After "reply B" has been read from "reply B not json at all", it returns "not json at all". With
// nothing left it returns an empty text.
std::string Rest(std::istringstream& line) {
  std::string rest;
  std::getline(line >> std::ws, rest);
  return rest;
}

// An empty name cannot be typed as a word on the line, so "-" stands in for it. Other names pass
// unchanged.
std::string CommandName(const std::string& token) { return token == "-" ? std::string() : token; }

// A missing or unreadable number gives 0, which makes the peer's query methods return at once with
// what they have.
std::size_t Count(std::istringstream& line) {
  std::size_t count = 0;
  line >> count;
  return count;
}

// Carries out one command line and returns the text to answer with. Words are taken from the
// stream in order, so each branch depends on what was read before it. Queries with a count, and
// greet and send, can block until the peer returns.
std::string Obey(IRTest::CRouterPeer& peer, const std::string& text) {
  std::istringstream line(text);
  std::string verb, argument;
  line >> verb;
  // This verb, "answers" and "forget" are handled before the argument is read: in "greetings 2"
  // the 2 is the count, and reading it as the argument would leave Count() nothing.
  if (verb == "greetings") {
    JSONObject greetings = JSONObject::MakeArray();
    for (const std::string& greeting : peer.Greetings(Count(line))) greetings.Append(greeting);
    return greetings.Stringify();
  }
  if (verb == "answers") {
    JSONObject answers = JSONObject::MakeArray();
    for (const NNetwork::UserReply& reply : peer.Answers(Count(line))) {
      JSONObject answer = JSONObject::MakeObject();
      answer["success"] = reply.success;
      answer["response"] = reply.response;
      answers.Append(std::move(answer));
    }
    return answers.Stringify();
  }
  if (verb == "forget") {
    peer.Forget();
    return "ok";
  }
  // The first word after the verb: a command name for most branches below, but the address for
  // greet, the capability for post and the time-out for send.
  line >> argument;
  if (verb == "reply") {
    peer.SetReply(CommandName(argument), Rest(line));
    return "ok";
  }
  if (verb == "silence") {
    peer.SetSilence(CommandName(argument));
    return "ok";
  }
  if (verb == "default") {
    peer.ClearScript(CommandName(argument));
    return "ok";
  }
  if (verb == "received") {
    const std::string command = argument == "*" ? argument : CommandName(argument);
    JSONObject requests = JSONObject::MakeArray();
    // The count follows the name: "received - 2" waits for two requests without a command, while
    // "received *" lists everything at once.
    for (const IRTest::CRecordedRequest& request : peer.Received(command, Count(line))) {
      JSONObject entry = JSONObject::MakeObject();
      entry["command"] = request.command;
      entry["text"] = request.text;
      entry["timeout"] = request.timeout;
      requests.Append(std::move(entry));
    }
    return requests.Stringify();
  }
  if (verb == "post") {
    int timeout = 0;
    // The time-out must be read before Rest() takes the remainder. "post - 60 hello" gives an
    // empty capability, 60 and "hello".
    line >> timeout;
    peer.PostToProxy(CommandName(argument), Rest(line), timeout);
    return "ok";
  }
  if (verb == "greet") return peer.GreetProxy(argument) ? "ok" : "fail";
  if (verb == "send") {
    // The time-out is already in argument, so the rest of the line is the request text, blanks
    // included.
    NNetwork::UserReply reply = peer.SendToProxy(Rest(line), std::stoi(argument));
    JSONObject answer = JSONObject::MakeObject();
    answer["success"] = reply.success;
    answer["response"] = reply.response;
    return answer.Stringify();
  }
  // An unknown verb is answered too, so a script that reads one line per command stays in step.
  return "unknown command: " + verb;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the count check because "--help" alone also makes argc 2 and would otherwise be
  // taken for a cluster id.
  CheckProgramOptions(argc, argv, kUsage);
  if (argc != 2) ExitWithUsage(kUsage);
  // The server is already started once this is constructed, so the port handed on below is one
  // that is being listened on.
  IRTest::CRouterPeer peer(argv[1]);
  ServeCommandLines(peer.Port(), [&peer](const std::string& line) { return Obey(peer, line); });
  return 0;
}
