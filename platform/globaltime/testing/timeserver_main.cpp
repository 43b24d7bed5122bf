// A cluster time server as a process of its own, for the busted specs:
//   globaltimer_testserver CLUSTER_ID OFFSET_MILLISECONDS
// prints "port <n>", then serves until its standard input ends or reads "quit".
#include "TimeServer.h"

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " CLUSTER_ID OFFSET_MILLISECONDS\n";
    return 2;
  }
  CTimeServer server(argv[1], std::atoll(argv[2]));
  std::cout << "port " << server.Port() << std::endl;
  std::string line;
  while (std::getline(std::cin, line) && line != "quit") {
    std::cout << "requests " << server.Requests() << std::endl;
  }
  return 0;
}
