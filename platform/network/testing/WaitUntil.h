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

// WaitUntil for bulk work: gives up only once progress(), a count that grows
// while the work goes on, has stayed the same for the time.
template <typename Condition, typename Progress>
bool WaitWhileMoving(Condition condition, Progress progress, int milliseconds = 30000) {
  auto seen = progress();
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto now = progress();
    if (now == seen) continue;
    seen = now;
    until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  }
  return condition();
}
