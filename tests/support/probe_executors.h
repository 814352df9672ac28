#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <utility>

#include "server/arp_probe_pool.h"

namespace tarnwick::testing {

// Runs each probe inside the pool's Submit, on the test's thread: its outcome
// is there to collect as soon as Submit returns.
inline void RunInline(std::function<void()> probe) { probe(); }

// Keeps the probes a pool hands over until the test runs them, one by one:
// a probe is "under way" for as long as the test wants.
class SteppedExecutor {
 public:
  server::ProbeExecutor executor() {
    return [this](std::function<void()> probe) { pending_.push_back(std::move(probe)); };
  }
  std::size_t pending() const { return pending_.size(); }
  // Runs the oldest probe handed over; false when there was none.
  bool RunOne() {
    if (pending_.empty()) return false;
    auto probe = std::move(pending_.front());
    pending_.pop_front();
    probe();
    return true;
  }

 private:
  std::deque<std::function<void()>> pending_;
};

}  // namespace tarnwick::testing
