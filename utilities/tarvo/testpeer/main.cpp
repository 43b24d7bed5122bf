// tarvo_testpeer <hold-ms> <seconds> <log-file>: serves HTTP on a free
// loopback port for <seconds>, prints the port on its first line, holds each
// request <hold-ms> before answering, then writes one line per request
// ("<method> <path>") to the log file and ends.
#include "HttpPeer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tarvo_testpeer <hold-ms> <seconds> <log-file>\n");
    return 2;
  }
  TarvoTest::CHttpPeer peer(std::chrono::milliseconds(std::atoi(argv[1])));
  std::cout << peer.Port() << std::endl;
  std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
  std::ofstream log(argv[3]);
  for (const auto& request : peer.Requests()) log << request.method << " " << request.path << "\n";
  return 0;
}
