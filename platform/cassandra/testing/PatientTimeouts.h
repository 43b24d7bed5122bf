// Time-outs for the tests' calls to nodes that answer: only a hang should end
// such a call, however loaded the machine.
#pragma once

#include <chrono>

#include "libcassandra/connection.h"

inline libcassandra::Timeouts PatientTimeouts() {
  libcassandra::Timeouts timeouts;
  timeouts.call = std::chrono::seconds(60);
  return timeouts;
}
