// tarvo_testpeer: the HTTP peer that the busted specs start. kUsage (printed
// by --help) is the reference.
#include "HttpPeer.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace {

const char* const kUsage =
    "usage: tarvo_testpeer [hold-ms]\n"
    "Serves HTTP on a free loopback port, answering \"ok\" to every request, and\n"
    "prints \"port <n>\" when ready. Holds each request hold-ms (default 0) before\n"
    "answering. Then answers one line per command read from standard input:\n"
    "  wait <n>    \"ok\" once n requests came in (\"timeout\" after 60 seconds)\n"
    "  release     \"ok\"; ends every hold now and answers at once from then on\n"
    "  requests    \"<method> <path>\" of each request so far, joined by \",\"\n"
    "  quit        ends the peer, as the end of standard input does\n"
    "  -h, --help  this text\n";

std::string Requests(TarvoTest::CHttpPeer& peer) {
  std::string line;
  // Entries keep the order peer.Requests() gives, and the comma goes in only once line has text:
  // GET /a then POST /b yields "GET /a,POST /b". With no requests the result is empty, and main
  // still prints a blank line as the answer.
  for (const auto& request : peer.Requests())
    line += (line.empty() ? "" : ",") + request.method + " " + request.path;
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "-h" || first == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Only digits pass, so "-5" and "1x" both exit with 2.
  if (argc > 2 || first.find_first_not_of("0123456789") != std::string::npos) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Without an argument atol finds no digits and returns 0, the documented default.
  TarvoTest::CHttpPeer peer(std::chrono::milliseconds(std::atol(first.c_str())));
  // std::endl flushes; on a pipe the line could otherwise sit in the buffer while the reader waits
  // for it.
  std::cout << "port " << peer.Port() << std::endl;
  for (std::string line; std::getline(std::cin, line) && line != "quit";) {
    std::istringstream words(line);
    std::string command;
    size_t count = 0;
    // A command without a number leaves count at 0.
    words >> command >> count;
    if (command == "wait") {
      // This blocks the loop, so a release sent after a wait is read only once that wait has
      // ended.
      std::cout << (peer.WaitForRequests(count, std::chrono::seconds(60)) ? "ok" : "timeout") << std::endl;
    } else if (command == "release") {
      peer.ReleaseHolds();
      std::cout << "ok" << std::endl;
    } else if (command == "requests") {
      std::cout << Requests(peer) << std::endl;
    } else {
      std::cout << "unknown command: " << line << std::endl;
    }
  }
  return 0;
}
