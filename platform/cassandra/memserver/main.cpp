// cassandra-memserver [--port PORT] [--cluster-name NAME] [FIXTURE.json]
//
// Serves an in-memory Cassandra Thrift interface on 127.0.0.1, printing the
// port it listens on as the first line of standard output, until SIGINT or
// SIGTERM. A test peer and demo default, not a database: nothing is saved.
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "Fixture.h"
#include "testing/ProgramUsage.h"
#include "Server.h"

namespace {

const char* const kUsage = R"(usage: cassandra-memserver [--port PORT] [--cluster-name NAME] [FIXTURE.json]
Serves Cassandra's Thrift interface (framed, strict binary) from memory on
127.0.0.1, loaded with FIXTURE.json when given (the format is described in
platform/cassandra/memserver/Fixture.h). Prints the port it listens on as the
first line of stdout and runs until SIGINT or SIGTERM. Nothing is saved.

Options:
  --port PORT          listen on PORT (0 or none: a port the system picks)
  --cluster-name NAME  the name describe_cluster_name answers
                       (default "In-Memory Cluster")
  -h, --help           this text
)";

int Usage() { ExitWithUsage(kUsage); }

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string clusterName = "In-Memory Cluster";
  std::string fixturePath;
  CheckProgramOptions(argc, argv, kUsage, {"--port", "--cluster-name"});
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < 0 || value > 65535) return Usage();
      port = static_cast<int>(value);
    } else if (argument == "--cluster-name" && i + 1 < argc) {
      clusterName = argv[++i];
    } else if (argument.empty() || argument[0] == '-' || !fixturePath.empty()) {
      return Usage();
    } else {
      fixturePath = argument;
    }
  }

  auto store = std::make_shared<memcassandra::CStore>();
  if (!fixturePath.empty()) {
    std::ifstream file(fixturePath, std::ios::binary);
    if (!file) {
      std::cerr << "cassandra-memserver: cannot read " << fixturePath << "\n";
      return 1;
    }
    std::stringstream text;
    text << file.rdbuf();
    try {
      memcassandra::LoadFixture(*store, text.str());
    } catch (const std::exception& e) {
      std::cerr << "cassandra-memserver: " << fixturePath << ": " << e.what() << "\n";
      return 1;
    }
  }

  // Signals are taken by sigwait below, not by whichever thread they hit.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  memcassandra::CServer server(store, port, clusterName);
  try {
    server.Start();
  } catch (const std::exception& e) {
    std::cerr << "cassandra-memserver: cannot listen on 127.0.0.1:" << port << ": " << e.what() << "\n";
    return 1;
  }
  std::cout << server.Port() << std::endl;
  int received = 0;
  sigwait(&signals, &received);
  server.Stop();
  return 0;
}
