#include "libcassandra/thrift_log.h"

#include <atomic>

#include <thrift/TOutput.h>

namespace libcassandra {

namespace {

// Never deleted: Thrift may report from any thread until the process ends.
std::atomic<NLibQuillet2Cpp::CLogger*> s_logger{nullptr};

void LogThriftMessage(const char* message) {
  if (NLibQuillet2Cpp::CLogger* logger = s_logger.load()) logger->Debug("%s", message);
}

}  // namespace

void LogThriftOutput(const NLibQuillet2Cpp::CLogger& logger) {
  if (s_logger.load()) return;
  NLibQuillet2Cpp::CLogger* expected = nullptr;
  auto* copy = new NLibQuillet2Cpp::CLogger(logger);
  if (!s_logger.compare_exchange_strong(expected, copy)) {
    delete copy;
    return;
  }
  apache::thrift::GlobalOutput.setOutputFunction(&LogThriftMessage);
}

}  // namespace libcassandra
