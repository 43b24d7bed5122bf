// Polls a condition that another thread makes true, for tests of
// connections: true as soon as it holds, false once the time is up (by
// default long enough for a loaded machine).
#pragma once

#include <chrono>
#include <thread>

template <typename Condition>
bool WaitUntil(Condition condition, int milliseconds = 30000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// The same for a condition that bulk work makes true, however long the work
// takes on a loaded machine: false only once the work's count (anything
// comparable) has stood still for the time.
template <typename Condition, typename Count>
bool WaitWhileMoving(Condition condition, Count count, int milliseconds = 30000) {
  auto seen = count();
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto now = count();
    if (now == seen) continue;
    seen = now;
    until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  }
  return condition();
}
