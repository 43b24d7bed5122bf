// The loop every test peer process runs under a busted test: it prints
// "port N" once, then answers each line on stdin with one line on stdout
// until "quit" or the end of input. A command that throws answers
// "error: <what>", so a bad command never ends the peer.
#pragma once

#include <cstdint>
#include <exception>
#include <iostream>
#include <string>

template <typename Obey>
void ServeCommandLines(uint16_t port, Obey&& obey) {
  std::cout << "port " << port << std::endl;
  std::string line;
  while (std::getline(std::cin, line) && line != "quit") {
    std::string answer;
    try {
      answer = obey(line);
    } catch (const std::exception& e) {
      answer = std::string("error: ") + e.what();
    }
    std::cout << answer << std::endl;
  }
}
