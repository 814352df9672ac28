#include "server/arp_probe_pool.h"

#include <algorithm>

namespace tarnwick::bootp {

namespace {

std::size_t WorkersFor(const net::HostServices& host, std::size_t asked) {
  const std::size_t allowed = std::max<std::size_t>(1, host.MaxArpProbesAtOnce());
  return asked == 0 ? allowed : std::min(asked, allowed);
}

}  // namespace

ArpProbePool::ArpProbePool(net::HostServices& host, std::size_t maxWorkers)
    : host_(host), maxWorkers_(WorkersFor(host, maxWorkers)) {}

ArpProbePool::ArpProbePool(net::HostServices& host, ProbeExecutor executor)
    : host_(host), maxWorkers_(WorkersFor(host, 0)), executor_(std::move(executor)) {}

ArpProbePool::~ArpProbePool() {
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    queue_.clear();
    jobReady_.notify_all();
    // An executor's probe under way ends first too; it refers to this pool.
    idle_.wait(lock, [this] { return running_ == 0; });
  }
  for (std::thread& worker : workers_) worker.join();
}

void ArpProbePool::Submit(const ArpProbeJob& job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(job);
    if (!executor_) {
      // A new thread only when every one is busy with a probe.
      if (waitingWorkers_ < queue_.size() && workers_.size() < maxWorkers_) workers_.emplace_back([this] { Work(); });
      jobReady_.notify_one();
      return;
    }
  }
  // Unlocked: an executor may run the probe before it returns.
  executor_([this] { RunNext(); });
}

std::vector<ArpProbeOutcome> ArpProbePool::Collect() {
  std::lock_guard lock(mutex_);
  std::vector<ArpProbeOutcome> outcomes;
  outcomes.swap(finished_);
  return outcomes;
}

bool ArpProbePool::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && running_ == 0; });
}

std::size_t ArpProbePool::workerCount() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

void ArpProbePool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++waitingWorkers_;
    jobReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --waitingWorkers_;
    if (stopping_) return;
    ProbeFront(lock);
  }
}

void ArpProbePool::RunNext() {
  std::unique_lock lock(mutex_);
  if (!stopping_ && !queue_.empty()) ProbeFront(lock);
}

void ArpProbePool::ProbeFront(std::unique_lock<std::mutex>& lock) {
  const ArpProbeJob job = queue_.front();
  queue_.pop_front();
  ++running_;
  lock.unlock();
  auto result = host_.ProbeArp(job.destination, job.source, job.timeout);
  lock.lock();
  --running_;
  finished_.push_back(ArpProbeOutcome{job.id, result});
  if (queue_.empty() && running_ == 0) idle_.notify_all();
}

}  // namespace tarnwick::bootp
