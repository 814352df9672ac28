/*
 * Runs address-source jobs for EtherNet/IP devices on a JobPool, so the caller's thread only
 * submits and later collects. Submit refuses a job while another for the same address is queued or
 * running. The pool's worker function calls Run, which opens its own AddressSourceClient and
 * repeats the operation while the device has no listener or gives no answer, pausing through
 * KeepPacing until the job's settle time would be passed. Running jobs watch one stop source that
 * the destructor triggers.
 */
#include "server/address_keeper.h"

#include <algorithm>

namespace tarnwick::server {

std::string KeepResultText(const KeepOutcome& outcome) {
  const enip::AddressSourceResult& result = outcome.result;
  // A success, or a read-only job with no wanted method, shows the client's text unchanged.
  if (result.ok() || !outcome.job.wanted) return result.text;
  // A failed static request reads "not kept: ...", and any other failed method reads "<name> not
  // set: ...".
  if (*outcome.job.wanted == enip::AddressMethod::kStatic) return "not kept: " + result.text;
  return std::string(enip::MethodName(*outcome.job.wanted)) + " not set: " + result.text;
}

bool KeepPacing::PauseUnlessStopped(std::chrono::milliseconds time, std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kSlice = std::chrono::milliseconds(20);
  // Sleeps in slices of at most 20 ms, so a stop request is seen within about one slice; 200 ms
  // takes ten slices, and the last slice is cut to what remains.
  for (const auto until = Clock::now() + time; Clock::now() < until;) {
    if (stop.stop_requested()) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(kSlice, until - Clock::now()));
  }
  return !stop.stop_requested();
}

AddressKeeper::AddressKeeper(net::HostServices& host, enip::AddressSourceTimes times, ProbeExecutor executor,
                             KeepPacing pacing)
    : host_(host),
      times_(times),
      pacing_(std::move(pacing)),
      pool_(kMaxWorkers, std::move(executor), [this](const KeepJob& job) { return KeepOutcome{job, Run(job)}; }) {}

// A job under way ends at its next step; then the pool drops the rest.
AddressKeeper::~AddressKeeper() { stop_.request_stop(); }

bool AddressKeeper::Submit(const KeepJob& job) {
  return pool_.Submit(job, [&job](const KeepJob& other) { return other.ip == job.ip; });
}

bool AddressKeeper::Busy(net::Ipv4Address ip) const {
  return pool_.Any([ip](const KeepJob& job) { return job.ip == ip; });
}

bool AddressKeeper::Idle() const { return pool_.Idle(); }

std::vector<KeepOutcome> AddressKeeper::Collect() { return pool_.Collect(); }

bool AddressKeeper::WaitIdle(std::chrono::milliseconds timeout) { return pool_.WaitIdle(timeout); }

enip::AddressSourceResult AddressKeeper::Run(const KeepJob& job) {
  constexpr auto kPause = std::chrono::milliseconds(200);
  const std::stop_token stop = stop_.get_token();
  const auto start = pacing_.now();
  // One client per operation: its sender contexts are its own.
  enip::AddressSourceClient client(host_, times_);
  for (;;) {
    enip::AddressSourceResult result = client.Run(job.ip, job.wanted, {}, stop);
    const bool notThereYet = result.outcome == enip::AddressSourceOutcome::kNoListener ||
                             result.outcome == enip::AddressSourceOutcome::kNoAnswer;
    // Stops retrying when the next pause would reach past settle. With settle 5000 ms, a try
    // ending 4850 ms after the start returns, because 4850 + 200 exceeds 5000. With settle 0, the
    // first result is returned.
    if (!notThereYet || pacing_.now() + kPause - start > job.settle) return result;
    if (!pacing_.pause(kPause, stop)) return result;
  }
}

}  // namespace tarnwick::server
