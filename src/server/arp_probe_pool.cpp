/*
 * Wraps a JobPool whose worker function calls the host's blocking ProbeArp and tags each outcome
 * with its job's id. The private constructor receives the worker count, which the public ones work
 * out from the host's probe limit.
 */
#include "server/arp_probe_pool.h"

#include <algorithm>
#include <utility>

namespace tarnwick::server {

namespace {

// Gives at least one worker even when the host reports 0. Asking for 0 gives the host's limit,
// otherwise the smaller of the two: asking for 8 with a limit of 4 gives 4.
std::size_t WorkersFor(const net::HostServices& host, std::size_t asked) {
  const std::size_t allowed = std::max<std::size_t>(1, host.MaxArpProbesAtOnce());
  return asked == 0 ? allowed : std::min(asked, allowed);
}

}  // namespace

ArpProbePool::ArpProbePool(net::HostServices& host, std::size_t maxWorkers)
    : ArpProbePool(host, WorkersFor(host, maxWorkers), ProbeExecutor()) {}

ArpProbePool::ArpProbePool(net::HostServices& host, ProbeExecutor executor)
    : ArpProbePool(host, WorkersFor(host, 0), std::move(executor)) {}

ArpProbePool::ArpProbePool(net::HostServices& host, std::size_t workers, ProbeExecutor executor)
    : host_(host), pool_(workers, std::move(executor), [this](const ArpProbeJob& job) {
        return ArpProbeOutcome{job.id, host_.ProbeArp(job.destination, job.source, job.timeout)};
      }) {}

void ArpProbePool::Submit(const ArpProbeJob& job) { pool_.Submit(job); }

std::vector<ArpProbeOutcome> ArpProbePool::Collect() { return pool_.Collect(); }

bool ArpProbePool::WaitIdle(std::chrono::milliseconds timeout) { return pool_.WaitIdle(timeout); }

std::size_t ArpProbePool::workerCount() const { return pool_.workerCount(); }

}  // namespace tarnwick::server
