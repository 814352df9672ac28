#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwick::server {

// Jobs that block (an ARP probe, an EtherNet/IP exchange) run off the caller's
// thread: on worker threads of the pool (a new one only when every one is
// busy, up to a maximum), or each handed to an executor (a test runs them
// when it wants, or at once). Outcomes are collected in order of finishing.
template <typename Job, typename Outcome>
class JobPool {
 public:
  using Executor = std::function<void(std::function<void()> job)>;
  using Runner = std::function<Outcome(const Job&)>;
  using Match = std::function<bool(const Job&)>;

  // `executor` empty: worker threads, at most `maxWorkers`.
  JobPool(std::size_t maxWorkers, Executor executor, Runner run)
      : maxWorkers_(maxWorkers), executor_(std::move(executor)), run_(std::move(run)) {}
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;
  // Drops the jobs not yet started and waits for those under way.
  ~JobPool() {
    {
      std::unique_lock lock(mutex_);
      stopping_ = true;
      queue_.clear();
      jobReady_.notify_all();
      // An executor's job under way ends first too; it refers to this pool.
      idle_.wait(lock, [this] { return running_.empty(); });
    }
    for (std::thread& worker : workers_) worker.join();
  }

  // Queues the job; false, and nothing queued, when `clash` holds for a job
  // queued or under way.
  bool Submit(const Job& job, const Match& clash = {}) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || (clash && Holds(clash))) return false;
      queue_.push_back(job);
      if (!executor_) {
        if (waitingWorkers_ < queue_.size() && workers_.size() < maxWorkers_) workers_.emplace_back([this] { Work(); });
        jobReady_.notify_one();
        return true;
      }
    }
    // Unlocked: an executor may run the job before it returns.
    executor_([this] { RunNext(); });
    return true;
  }

  // Some job queued or under way for which `match` holds.
  bool Any(const Match& match) const {
    std::lock_guard lock(mutex_);
    return Holds(match);
  }
  // Nothing queued or under way (finished outcomes may wait to be collected).
  bool Idle() const {
    std::lock_guard lock(mutex_);
    return queue_.empty() && running_.empty();
  }
  // The outcomes finished since the last call, in order of finishing.
  std::vector<Outcome> Collect() {
    std::lock_guard lock(mutex_);
    std::vector<Outcome> outcomes;
    outcomes.swap(finished_);
    return outcomes;
  }
  // Waits until Idle(); false when `timeout` passed first.
  bool WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && running_.empty(); });
  }
  std::size_t workerCount() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
  }

 private:
  bool Holds(const Match& match) const {
    return std::any_of(queue_.begin(), queue_.end(), match) || std::any_of(running_.begin(), running_.end(), match);
  }

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++waitingWorkers_;
      jobReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --waitingWorkers_;
      if (stopping_) return;
      RunFront(lock);
    }
  }

  // The next job, if there is one and the pool goes on.
  void RunNext() {
    std::unique_lock lock(mutex_);
    if (!stopping_ && !queue_.empty()) RunFront(lock);
  }

  // Runs the job at the front of the queue; `lock` is held before and after.
  void RunFront(std::unique_lock<std::mutex>& lock) {
    const auto job = running_.insert(running_.end(), queue_.front());
    queue_.pop_front();
    lock.unlock();
    Outcome outcome = run_(*job);
    lock.lock();
    running_.erase(job);
    finished_.push_back(std::move(outcome));
    if (queue_.empty() && running_.empty()) idle_.notify_all();
  }

  const std::size_t maxWorkers_;
  const Executor executor_;
  const Runner run_;
  mutable std::mutex mutex_;
  std::condition_variable jobReady_;
  std::condition_variable idle_;
  std::deque<Job> queue_;
  std::list<Job> running_;  // a list: each runner erases its own
  std::vector<Outcome> finished_;
  std::vector<std::thread> workers_;
  std::size_t waitingWorkers_ = 0;
  bool stopping_ = false;
};

}  // namespace tarnwick::server
