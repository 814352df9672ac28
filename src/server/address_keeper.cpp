#include "server/address_keeper.h"

#include <algorithm>

namespace tarnwick::bootp {

std::string KeepResultText(const KeepOutcome& outcome) {
  const enip::AddressSourceResult& result = outcome.result;
  if (result.ok() || !outcome.job.wanted) return result.text;
  if (*outcome.job.wanted == enip::AddressMethod::kStatic) return "not kept: " + result.text;
  return std::string(enip::MethodName(*outcome.job.wanted)) + " not set: " + result.text;
}

bool KeepPacing::PauseUnlessStopped(std::chrono::milliseconds time, std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kSlice = std::chrono::milliseconds(20);
  for (const auto until = Clock::now() + time; Clock::now() < until;) {
    if (stop.stop_requested()) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(kSlice, until - Clock::now()));
  }
  return !stop.stop_requested();
}

AddressKeeper::AddressKeeper(net::HostServices& host, enip::AddressSourceTimes times, ProbeExecutor executor,
                             KeepPacing pacing)
    : host_(host), times_(times), executor_(std::move(executor)), pacing_(std::move(pacing)) {}

AddressKeeper::~AddressKeeper() {
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    queue_.clear();
    stop_.request_stop();
    jobReady_.notify_all();
    // An executor's job under way ends first too; it refers to this keeper.
    idle_.wait(lock, [this] { return running_ == 0; });
  }
  for (std::thread& worker : workers_) worker.join();
}

bool AddressKeeper::Submit(const KeepJob& job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || std::find(active_.begin(), active_.end(), job.ip) != active_.end()) return false;
    active_.push_back(job.ip);
    queue_.push_back(job);
    if (!executor_) {
      if (waitingWorkers_ < queue_.size() && workers_.size() < kMaxWorkers) workers_.emplace_back([this] { Work(); });
      jobReady_.notify_one();
      return true;
    }
  }
  // Unlocked: an executor may run the job before it returns.
  executor_([this] { RunNext(); });
  return true;
}

bool AddressKeeper::Busy(Ipv4Address ip) const {
  std::lock_guard lock(mutex_);
  return std::find(active_.begin(), active_.end(), ip) != active_.end();
}

bool AddressKeeper::Idle() const {
  std::lock_guard lock(mutex_);
  return queue_.empty() && running_ == 0;
}

std::vector<KeepOutcome> AddressKeeper::Collect() {
  std::lock_guard lock(mutex_);
  std::vector<KeepOutcome> outcomes;
  outcomes.swap(finished_);
  return outcomes;
}

bool AddressKeeper::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && running_ == 0; });
}

void AddressKeeper::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++waitingWorkers_;
    jobReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --waitingWorkers_;
    if (stopping_) return;
    RunFront(lock);
  }
}

void AddressKeeper::RunNext() {
  std::unique_lock lock(mutex_);
  if (!stopping_ && !queue_.empty()) RunFront(lock);
}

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
    if (!notThereYet || pacing_.now() + kPause - start > job.settle) return result;
    if (!pacing_.pause(kPause, stop)) return result;
  }
}

void AddressKeeper::RunFront(std::unique_lock<std::mutex>& lock) {
  const KeepJob job = queue_.front();
  queue_.pop_front();
  ++running_;
  lock.unlock();
  KeepOutcome outcome{job, Run(job)};
  lock.lock();
  --running_;
  active_.erase(std::find(active_.begin(), active_.end(), job.ip));
  finished_.push_back(std::move(outcome));
  if (queue_.empty() && running_ == 0) idle_.notify_all();
}

}  // namespace tarnwick::bootp
