// The chat server test peer as a process of its own, for specs that cannot
// link it. It listens on 127.0.0.1 (ephemeral port), prints "port <n>", then
// reads one command per line on stdin and answers each with one line on
// stdout, so the driving script knows the command took effect:
//
//   event <name> <token> <session_id> <values JSON>   push an event     -> ok | fail
//   reply <command> <response JSON>                   scripted response -> ok
//   silence <command>                                 never answer it   -> ok
//   default <command>                                 default answer    -> ok
//   received <command>                                requests of that command so far,
//                                                     as one JSON array
//   close                                             close the connection -> ok
//   quit                                              exit (as does the end of stdin)

#include "ChatPeer.h"
#include "JSONObject.h"

#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string Rest(std::istringstream& line) {
  std::string rest;
  std::getline(line >> std::ws, rest);
  return rest;
}

std::string Obey(ChatTest::CChatPeer& peer, const std::string& text) {
  std::istringstream line(text);
  std::string verb;
  line >> verb;
  if (verb == "event") {
    std::string name, token, sessionId;
    line >> name >> token >> sessionId;
    return peer.SendEvent(name, token, sessionId, JSONObject::StaticParse(Rest(line))) ? "ok" : "fail";
  }
  std::string command;
  line >> command;
  if (verb == "reply") {
    ChatTest::PeerReply reply;
    reply.response = JSONObject::StaticParse(Rest(line));
    peer.SetReply(command, reply);
    return "ok";
  }
  if (verb == "silence") {
    peer.SetReply(command, ChatTest::PeerReply::Silence());
    return "ok";
  }
  if (verb == "default") {
    peer.ClearScript(command);
    return "ok";
  }
  if (verb == "received") {
    JSONObject requests = JSONObject::MakeArray();
    for (const JSONObject& request : peer.Received(command)) requests.Append(request);
    return requests.Stringify();
  }
  if (verb == "close") {
    peer.CloseConnection();
    return "ok";
  }
  return "unknown command: " + verb;
}

}  // namespace

int main() {
  ChatTest::CChatPeer peer;
  std::cout << "port " << peer.Port() << std::endl;
  std::string line;
  while (std::getline(std::cin, line) && line != "quit") {
    std::string answer;
    try {
      answer = Obey(peer, line);
    } catch (const std::exception& e) {
      answer = std::string("error: ") + e.what();
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
