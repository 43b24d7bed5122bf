// The recording HTTP server as a process of its own, for specs that cannot
// link it: `http_testpeer` listens on 127.0.0.1 (ephemeral port), prints
// "port <n>", then reads one command per line on stdin and answers each with
// one line on stdout:
//
//   last     the last request as JSON {"method", "target", "headers" (names
//            in lower case), "body"}; {} before any
//   count    the number of requests so far
//   quit     exit (as does the end of stdin)

#include "RecordingHttpServer.h"

#include "JSONObject.h"

#include <iostream>
#include <string>

int main() {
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
