// Benchmark support: waiting for a client that connects in the background.
#pragma once

#include <chrono>
#include <stdexcept>
#include <thread>

// Calls ready() every 20 ms until it gives true, for about ten seconds; an
// exception it throws on the last try is passed on.
template <typename Ready>
void RetryUntil(Ready ready) {
  constexpr int kTries = 500;
  for (int tries = 0;; ++tries) {
    try {
      if (ready()) return;
    } catch (const std::exception&) {
      if (tries == kTries) throw;
    }
    if (tries == kTries) throw std::runtime_error("not ready after ten seconds");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
