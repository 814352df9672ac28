#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

#include "server/address_keeper.h"

namespace tarnwick::testing {

// An address keeper's time on a clock of the test's own: each pause moves
// the clock on at once and tells `onPause` (a device that starts listening
// meanwhile), so a device's settling time costs the test no real time.
class InstantPacing {
 public:
  server::KeepPacing pacing() {
    return {[this] { return now_; },
            [this](std::chrono::milliseconds time, std::stop_token) {
              now_ += time;
              ++pauses;
              if (onPause) onPause();
              return true;
            }};
  }
  int pauses = 0;
  std::function<void()> onPause;

 private:
  std::chrono::steady_clock::time_point now_{};
};

}  // namespace tarnwick::testing
