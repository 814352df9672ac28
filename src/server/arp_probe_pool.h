#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "net/host_services.h"
#include "server/job_pool.h"

namespace tarnwick::server {

struct ArpProbeJob {
  std::uint64_t id = 0;  // from NewId(), handed back with the outcome
  net::Ipv4Address destination;
  net::Ipv4Address source;
  std::chrono::milliseconds timeout{net::kArpAnswerTime};
};

struct ArpProbeOutcome {
  std::uint64_t id = 0;
  net::Result<net::ArpAnswer> result;
};

// Where the pool runs a probe: `probe` takes the next queued job, probes and
// keeps the outcome. An executor must not call it after the pool has ended.
using ProbeExecutor = std::function<void(std::function<void()> probe)>;

// Runs the host's blocking ARP probes on worker threads, so that a tick never
// waits for one: a tick submits probes and later collects what has finished.
// Threads are started as jobs need them, up to `maxWorkers` and never more
// than the host runs at once (MaxArpProbesAtOnce); further jobs wait in
// order. The host's ProbeArp must allow concurrent calls.
class ArpProbePool {
 public:
  // 0: as many as the host allows.
  explicit ArpProbePool(net::HostServices& host, std::size_t maxWorkers = 0);
  // Each job is handed to `executor` instead (empty: worker threads, as above),
  // e.g. one that runs it at once, so that a test sees no thread.
  ArpProbePool(net::HostServices& host, ProbeExecutor executor);
  ArpProbePool(const ArpProbePool&) = delete;
  ArpProbePool& operator=(const ArpProbePool&) = delete;
  // Drops the jobs not yet started and waits for the probes under way.
  ~ArpProbePool() = default;

  // An id no other job of this pool has had: callers that come and go (a run
  // started again) share the pool, and an outcome left over from one must
  // never be taken for another's.
  std::uint64_t NewId() { return nextId_.fetch_add(1); }

  void Submit(const ArpProbeJob& job);
  // The outcomes finished since the last call, in order of finishing.
  std::vector<ArpProbeOutcome> Collect();
  // Waits until no job is queued or running; false when `timeout` passed first.
  bool WaitIdle(std::chrono::milliseconds timeout);

  std::size_t workerCount() const;
  // The host the probes run on.
  net::HostServices& host() const { return host_; }

 private:
  ArpProbePool(net::HostServices& host, std::size_t workers, ProbeExecutor executor);

  net::HostServices& host_;
  std::atomic<std::uint64_t> nextId_{1};
  JobPool<ArpProbeJob, ArpProbeOutcome> pool_;  // last: its jobs use the members above
};

}  // namespace tarnwick::server
