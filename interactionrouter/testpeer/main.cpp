// The router node test peer as a process of its own, for the busted specs:
// `irrouter_testpeer <cluster id>` listens on 127.0.0.1, prints "port <n>",
// then obeys one command per line on stdin, answering each with one line on
// stdout so that the driving script knows it took effect. A command name of
// "-" stands for requests without a "command" (or that are not JSON).
//
//   reply <command> <text>     answer that command with the text (any bytes)  -> ok
//   silence <command>          never answer it                                -> ok
//   default <command>          answer it with {"result": "OK"} again          -> ok
//   received <command|*> [n]   its requests so far (waiting up to 5 s for n), as a
//                              JSON array of {"command", "text", "timeout"}
//   greetings [n]              the greetings so far (waiting up to 5 s for n), as a
//                              JSON array of texts
//   forget                     drop the requests and greetings recorded      -> ok
//   greet <ip:port>            greet a proxy there as router node "IR"        -> ok | fail
//   send <timeout> <text>      send the text to the greeted proxy, as JSON
//                              {"success": bool, "response": text}
//   post <cap|-> <timeout> <text>  send it without waiting, to a proxy offering
//                              that capability ("-": any)                   -> ok
//   answers [n]                the replies to posts so far (waiting up to 5 s for n),
//                              as a JSON array of {"success": bool, "response": text}
//   quit                       exit (as does the end of stdin)

#include "RouterPeer.h"

#include "JSONObject.h"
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

std::string CommandName(const std::string& token) { return token == "-" ? std::string() : token; }

std::size_t Count(std::istringstream& line) {
  std::size_t count = 0;
  line >> count;
  return count;
}

std::string Obey(IRTest::CRouterPeer& peer, const std::string& text) {
  std::istringstream line(text);
  std::string verb, argument;
  line >> verb;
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
    line >> timeout;
    peer.PostToProxy(CommandName(argument), Rest(line), timeout);
    return "ok";
  }
  if (verb == "greet") return peer.GreetProxy(argument) ? "ok" : "fail";
  if (verb == "send") {
    NNetwork::UserReply reply = peer.SendToProxy(Rest(line), std::stoi(argument));
    JSONObject answer = JSONObject::MakeObject();
    answer["success"] = reply.success;
    answer["response"] = reply.response;
    return answer.Stringify();
  }
  return "unknown command: " + verb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: irrouter_testpeer <cluster id>" << std::endl;
    return 2;
  }
  IRTest::CRouterPeer peer(argv[1]);
  ServeCommandLines(peer.Port(), [&peer](const std::string& line) { return Obey(peer, line); });
  return 0;
}
