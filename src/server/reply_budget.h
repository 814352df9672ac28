#pragma once

#include <algorithm>
#include <chrono>

namespace tarnwick::server {

// How many replies one MAC may have: a burst of 4, then 4 a second. A DHCP
// client needs two (OFFER, ACK), three after a NAK, and retries after
// seconds; a flood of requests naming one device (its own, or made up) then
// gets no more than that from us.
class ReplyBudget {
 public:
  static constexpr int kBurst = 4;
  static constexpr std::chrono::milliseconds kInterval{250};

  // True when a reply may go out at `now`, which then counts against the budget.
  bool Take(std::chrono::steady_clock::time_point now) {
    // Each reply moves the budget's own clock on by one interval; it may run
    // ahead of the real one by the burst at most.
    const auto from = std::max(due_, now);
    if (from + kInterval - now > kBurst * kInterval) return false;
    due_ = from + kInterval;
    return true;
  }

 private:
  std::chrono::steady_clock::time_point due_{};
};

}  // namespace tarnwick::server
