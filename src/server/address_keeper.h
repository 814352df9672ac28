#pragma once

// Where devices take their address at start-up (EtherNet/IP), set off the
// thread that answers requests: a tick submits a device, a later tick
// collects what became of it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "enip/address_source.h"
#include "net/host_services.h"
#include "server/arp_probe_pool.h"
#include "server/job_pool.h"
#include "wire/bootp_message.h"

namespace tarnwick::server {

// A device just assigned may open TCP 44818 a moment after it answers at its
// address (OpENer looks for its address every 100 ms): what follows an
// assignment tries a refused or unanswered connection again for this long.
inline constexpr std::chrono::milliseconds kSettleAfterAssigning{5000};

struct KeepJob {
  wire::MacAddress mac{};
  net::Ipv4Address ip;
  std::optional<enip::AddressMethod> wanted;  // none: only read it
  int purpose = 0;                            // the submitter's own mark, handed back
  // Nothing listening or answering at the address is tried again, a short
  // pause apart, until this long after the start; 0: the first answer counts.
  std::chrono::milliseconds settle{0};
};

// The keeper's time between tries: the program's clock and sleep, a test's own.
struct KeepPacing {
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  // Waits that long; false, at once, when `stop` is asked meanwhile.
  std::function<bool(std::chrono::milliseconds, std::stop_token)> pause = PauseUnlessStopped;

  static bool PauseUnlessStopped(std::chrono::milliseconds time, std::stop_token stop);
};

struct KeepOutcome {
  KeepJob job;
  enip::AddressSourceResult result;
};

// The outcome in one line, for a list, a history file or a terminal:
// "kept: static, confirmed", "source: BOOTP, confirmed", "source: DHCP" (read),
// else what was not done and why: "not kept: 192.168.1.20 refuses EtherNet/IP
// (no listener on TCP 44818)", "BOOTP not set: ...".
std::string KeepResultText(const KeepOutcome& outcome);

// Runs address-source operations on worker threads (at most kMaxWorkers at
// once, the rest wait in order), one at a time per address.
class AddressKeeper {
 public:
  static constexpr std::size_t kMaxWorkers = 4;

  // `executor` empty: worker threads of its own; else each job is handed to
  // it (a test runs them when it wants, on its own thread).
  AddressKeeper(net::HostServices& host, enip::AddressSourceTimes times, ProbeExecutor executor = {},
                KeepPacing pacing = {});
  AddressKeeper(const AddressKeeper&) = delete;
  AddressKeeper& operator=(const AddressKeeper&) = delete;
  // Drops the jobs not yet started; those under way end at their next step.
  ~AddressKeeper();

  // False, and nothing queued, while a job for the same address waits or runs.
  bool Submit(const KeepJob& job);
  bool Busy(net::Ipv4Address ip) const;
  // Nothing queued or under way (finished outcomes may wait to be collected).
  bool Idle() const;
  // The outcomes finished since the last call, in order of finishing.
  std::vector<KeepOutcome> Collect();
  // Waits until Idle(); false when `timeout` passed first.
  bool WaitIdle(std::chrono::milliseconds timeout);

 private:
  // One job, tried again while it settles.
  enip::AddressSourceResult Run(const KeepJob& job);

  net::HostServices& host_;
  const enip::AddressSourceTimes times_;
  const KeepPacing pacing_;
  std::stop_source stop_;
  JobPool<KeepJob, KeepOutcome> pool_;  // last: its jobs use the members above
};

}  // namespace tarnwick::server
