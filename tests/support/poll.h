#pragma once

#include <chrono>
#include <functional>

namespace tarnwick::testing {

// Asks `done` until it says true or `deadline` has passed, resting `interval`
// between asks: true when it did. The caller fails with its own message.
bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline,
               std::chrono::milliseconds interval = std::chrono::milliseconds(10));

}  // namespace tarnwick::testing
