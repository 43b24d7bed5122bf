// The chat server test peer as a process of its own, for specs that cannot
// link it and for trying the chat module by hand (docs/parlona.md); kUsage
// (printed by --help) lists its stdin commands.

#include "ChatPeer.h"
#include "JSONObject.h"
#include "testing/CommandLines.h"
#include "testing/ProgramUsage.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

const char* const kUsage = R"(usage: parlona_testpeer [--port N]
A chat server: listens on 127.0.0.1 (port N, or one the system picks with none
or 0), prints "port <n>", answers every chat request with a default reply (a
login gets the token "token-<user_id>", the list commands an empty list, the
rest "result": true), and obeys one command per line on stdin, answering each
with one line on stdout. It exits at "quit" or when stdin ends, so keep stdin
open (for example `cat | parlona_testpeer --port 7000`).

Options:
  --port N                                 listen on port N
  -h, --help                               this text

Commands on stdin:
  event NAME TOKEN SESSION_ID VALUES_JSON  push an event to that user     -> ok | fail
  reply COMMAND RESPONSE_JSON              scripted response              -> ok
  follow COMMAND MESSAGES_JSON             the default response, and right behind
                                           it in the same write the messages of
                                           that JSON array; an event without
                                           "token" gets the response's result
                                           as its token                   -> ok
  silence COMMAND                          never answer it                -> ok
  default COMMAND                          default answer again           -> ok
  received COMMAND                         requests of that command so far,
                                           as one JSON array
  close                                    close the connection           -> ok
  quit                                     exit
)";

// Takes what is left of the line after the words already read, less leading blanks, so that JSON
// may hold spaces. With nothing left it returns an empty string.
std::string Rest(std::istringstream& line) {
  std::string rest;
  std::getline(line >> std::ws, rest);
  return rest;
}

// Runs one command line and returns the line to answer with. Words are split at blanks, so only
// the JSON at the end can hold any: "event OnConnect token-u1 s1 {}" gives the name, the token,
// the session id and then "{}".
std::string Obey(ChatTest::CChatPeer& peer, const std::string& text) {
  std::istringstream line(text);
  std::string verb;
  line >> verb;
  if (verb == "event") {
    std::string name, token, sessionId;
    line >> name >> token >> sessionId;
    return peer.SendEvent(name, token, sessionId, JSONObject::StaticParse(Rest(line))) ? "ok" : "fail";
  }
  // Read only once event has returned, whose next word is an event name instead. For close it
  // stays empty.
  std::string command;
  line >> command;
  if (verb == "reply") {
    ChatTest::PeerReply reply;
    reply.response = JSONObject::StaticParse(Rest(line));
    peer.SetReply(command, reply);
    return "ok";
  }
  if (verb == "follow") {
    const JSONObject messages = JSONObject::StaticParse(Rest(line));
    // The script outlives this call, so it holds its own copy of the messages, while the peer is
    // held by reference. The reply is built anew for each request, because its result can differ.
    peer.SetScript(command, [&peer, messages](const JSONObject& request) {
      ChatTest::PeerReply reply = peer.DefaultReply(request);
      for (const JSONObject& message : messages.toArray()) {
        reply.then.push_back(message);
        // The token comes from this request's own reply: a login of u1 has the result token-u1, so
        // a message without a token goes out with that one. A token given in the message is kept.
        if (!message.Exists("token")) reply.then.back()["token"] = reply.response["result"];
      }
      return reply;
    });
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
  // An empty argument also leaves *end at the terminator, so it needs its own test; "70x" stops at
  // the x and fails. A number too large for long comes back as LONG_MAX and fails the range test,
  // as 65536 does.
  return (*argv[2] != '\0' && *end == '\0' && port >= 0 && port <= 65535) ? port : -1;
}

}  // namespace

int main(int argc, char** argv) {
  CheckProgramOptions(argc, argv, kUsage, {"--port"});
  const long port = PortArgument(argc, argv);
  // Must come before the cast below, which would turn -1 into port 65535.
  if (port < 0) ExitWithUsage(kUsage);
  try {
    ChatTest::CChatPeer peer(static_cast<uint16_t>(port));
    // The port is asked of the peer, since the argument may be 0 for one the system picks.
    ServeCommandLines(peer.Port(), [&peer](const std::string& line) { return Obey(peer, line); });
  } catch (const std::exception& e) {  // the port cannot be listened on
    std::cerr << e.what() << std::endl;
    return 1;
  }
  return 0;
}
