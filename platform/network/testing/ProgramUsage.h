// The command line of the peer programs: "--help" (or "-h") prints the
// program's usage text (arguments, options, stdin commands) on stdout and
// exits 0; an option the program does not take, or arguments it cannot use,
// print the text on stderr and exit 2. Called first thing in main, before any
// server exists.
#pragma once

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iostream>

[[noreturn]] inline void ExitWithUsage(const char* usage) {
  std::cerr << usage;
  std::exit(2);
}

// `options`: the options the program takes ("--port"); a word that starts with
// "-" and a letter is an option, so a negative number stays an argument.
inline void CheckProgramOptions(int argc, char** argv, const char* usage,
                                std::initializer_list<const char*> options = {}) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << usage;
      std::exit(0);
    }
  }
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (word[0] != '-' || !(std::isalpha(static_cast<unsigned char>(word[1])) || word[1] == '-'))
      continue;
    bool known = false;
    for (const char* option : options) known = known || std::strcmp(word, option) == 0;
    if (!known) ExitWithUsage(usage);
  }
}
