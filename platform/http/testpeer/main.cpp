// The recording HTTP server as a process of its own, for specs that cannot
// link it and for the reference pages' examples; kUsage (printed by --help)
// lists its stdin commands.

#include "RecordingHttpServer.h"

#include "JSONObject.h"
#include "testing/ProgramUsage.h"

#include <iostream>
#include <string>

namespace {

const char* const kUsage = R"(usage: http_testpeer
An HTTP server that records the requests it gets: it answers 200 with the text
"reply to METHOD TARGET" (/status/404: 404; /bytes/N: N bytes), listens on 127.0.0.1 (a port the system picks), prints
"port <n>", then obeys one command per line on stdin, answering each with one
line on stdout. It exits at "quit" or when stdin ends, so keep stdin open.

Options:
  -h, --help   this text

Commands on stdin:
  last         the last request as JSON {"method", "target", "headers" (names in
               lower case), "body"}; {} before any
  count        the number of requests so far
  quit         exit
)";

}  // namespace

int main(int argc, char** argv) {
  CheckProgramOptions(argc, argv, kUsage);
  if (argc != 1) ExitWithUsage(kUsage);
  CRecordingHttpServer server;
  std::cout << "port " << server.Port() << std::endl;
  std::string line;
  while (std::getline(std::cin, line) && line != "quit") {
    if (line == "count") {
      std::cout << server.Requests().size() << std::endl;
    } else if (line == "last") {
      JSONObject last = JSONObject::MakeObject();
      if (!server.Requests().empty()) {
        const RecordedRequest request = server.Last();
        last["method"] = request.method;
        last["target"] = request.target;
        JSONObject headers = JSONObject::MakeObject();
        for (const auto& [name, value] : request.headers) headers[name] = value;
        last["headers"] = headers;
        last["body"] = request.body;
      }
      std::cout << last.Stringify() << std::endl;
    } else {
      std::cout << "unknown command: " << line << std::endl;
    }
  }
  return 0;
}
