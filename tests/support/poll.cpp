/*
 * Asks done before each sleep and checks the steady-clock deadline only after a false answer, so a
 * condition that is already true returns at once.
 */
#include "support/poll.h"

#include <thread>

namespace tarnwick::testing {

bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline,
               std::chrono::milliseconds interval) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

}  // namespace tarnwick::testing
