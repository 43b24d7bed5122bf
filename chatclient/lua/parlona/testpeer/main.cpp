// The chat server test peer as a process of its own, for specs that cannot
// link it and for trying the chat module by hand:
//
//   parlona_testpeer [--port N]
//
// It listens on 127.0.0.1 (port N, or an ephemeral one with none or 0),
// prints "port <n>", answers every chat request with a default reply (a login
// gets the token "token-<user_id>", the list commands an empty list, the rest
// "result": true), then reads one command per line on stdin and answers each
// with one line on stdout, so the driving script knows the command took effect:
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
#include "testing/CommandLines.h"

#include <cstdlib>
#include <cstring>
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

// The port of "--port N", 0 without one; -1 on anything else.
long PortArgument(int argc, char** argv) {
  if (argc == 1) return 0;
  if (argc != 3 || std::strcmp(argv[1], "--port") != 0) return -1;
  char* end = nullptr;
  const long port = std::strtol(argv[2], &end, 10);
  return (*argv[2] != '\0' && *end == '\0' && port >= 0 && port <= 65535) ? port : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const long port = PortArgument(argc, argv);
  if (port < 0) {
    std::cerr << "usage: " << argv[0] << " [--port N]" << std::endl;
    return 2;
  }
  try {
    ChatTest::CChatPeer peer(static_cast<uint16_t>(port));
    ServeCommandLines(peer.Port(), [&peer](const std::string& line) { return Obey(peer, line); });
  } catch (const std::exception& e) {  // the port cannot be listened on
    std::cerr << e.what() << std::endl;
    return 1;
  }
  return 0;
}
