// A cluster time server as a process of its own, for the busted specs and the
// reference pages' examples; kUsage (printed by --help) says how to drive it.
#include "TimeServer.h"
#include "testing/ProgramUsage.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

const char* const kUsage = R"(usage: globaltimer_testserver CLUSTER_ID OFFSET_MILLISECONDS
A cluster time server of cluster CLUSTER_ID whose clock runs OFFSET_MILLISECONDS
(may be negative) ahead of this machine's: listens on 127.0.0.1 (a port the
system picks), prints "port <n>", then answers each line on stdin with
"requests <count>", the time requests served so far. It exits at "quit" or
when stdin ends, so keep stdin open (for example `cat | globaltimer_testserver
c1 0`).

Options:
  -h, --help   this text

Commands on stdin:
  (any line)   "requests <count>"
  quit         exit
)";

}  // namespace

int main(int argc, char** argv) {
  CheckProgramOptions(argc, argv, kUsage);
  if (argc != 3) ExitWithUsage(kUsage);
  CTimeServer server(argv[1], std::atoll(argv[2]));
  std::cout << "port " << server.Port() << std::endl;
  std::string line;
  while (std::getline(std::cin, line) && line != "quit") {
    std::cout << "requests " << server.Requests() << std::endl;
  }
  return 0;
}
