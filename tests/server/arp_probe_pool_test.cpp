// The probe pool: blocking ARP probes on worker threads, within the host's
// limit, or handed to an executor the caller gives.

#include "server/arp_probe_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/fake_host_services.h"
#include "support/poll.h"
#include "support/probe_executors.h"
#include "wire/bootp_message.h"

namespace tarnwick::server {
namespace {

using namespace std::chrono_literals;
using testing::FakeHostServices;

constexpr net::Ipv4Address kServer(192, 168, 77, 1);

wire::MacAddress Mac(std::uint8_t last) { return {0x02, 0x1b, 0x1c, 0x0a, 0x00, last}; }

// One limit end to end: the pool never runs more probes than the host does
// at once (the helper refuses the rest), whatever it was asked for.
TEST(ArpProbePool, KeepsToTheHostsLimit) {
  FakeHostServices host;
  host.maxArpProbesAtOnce = 2;
  tarnwick::testing::ForwardingHostServices gated(host);
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  int most = 0;
  bool open = false;
  gated.onProbe = [&] {
    std::unique_lock lock(mutex);
    most = std::max(most, ++running);
    changed.notify_all();
    changed.wait_for(lock, 2s, [&] { return open; });
    --running;
  };
  for (const std::size_t asked : {std::size_t{0}, std::size_t{10}}) {
    ArpProbePool pool(gated, asked);
    for (int i = 0; i < 6; ++i) pool.Submit({pool.NewId(), net::Ipv4Address(10, 0, 0, 1), kServer, 3000ms});
    {
      std::unique_lock lock(mutex);
      changed.wait_for(lock, 200ms, [&] { return running > 2; });
      open = true;
      changed.notify_all();
    }
    ASSERT_TRUE(pool.WaitIdle(10s));
    EXPECT_LE(most, 2) << "asked for " << asked;
    EXPECT_LE(pool.workerCount(), 2u) << "asked for " << asked;
    std::lock_guard lock(mutex);
    open = false;
    most = 0;
  }
}

TEST(ArpProbePool, RunsEveryJobOnAtMostItsWorkers) {
  FakeHostServices host;
  host.arpDefault = FakeHostServices::ArpScript::Answer(Mac(5));
  ArpProbePool pool(host, 3);
  for (std::uint64_t id = 1; id <= 20; ++id) {
    pool.Submit({id, net::Ipv4Address(10, 0, 0, static_cast<std::uint8_t>(id)), kServer, net::kArpAnswerTime});
  }
  ASSERT_TRUE(pool.WaitIdle(10s));
  EXPECT_LE(pool.workerCount(), 3u);
  std::set<std::uint64_t> ids;
  for (const ArpProbeOutcome& outcome : pool.Collect()) {
    EXPECT_TRUE(outcome.result.ok());
    ids.insert(outcome.id);
  }
  EXPECT_EQ(ids.size(), 20u);
  EXPECT_EQ(host.arpProbes().size(), 20u);
  EXPECT_TRUE(pool.Collect().empty()) << "each outcome is handed out once";
}

// A gate in front of the host's probes: each probe waits at it until the test
// lets one through, so "how many at once" never depends on the machine's speed.
class ProbeGate {
 public:
  explicit ProbeGate(tarnwick::testing::ForwardingHostServices& host) {
    host.onProbe = [this] {
      std::unique_lock lock(mutex_);
      ++waiting_;
      mostAtOnce_ = std::max(mostAtOnce_, waiting_);
      changed_.notify_all();
      // Bounded so that a faulty pool fails the test instead of hanging it.
      changed_.wait_for(lock, 30s, [this] { return permits_ > 0; });
      if (permits_ > 0) --permits_;
      --waiting_;
      ++passed_;
      changed_.notify_all();
    };
  }
  bool WaitForWaiting(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return waiting_ >= count; });
  }
  void Let(int count) {
    std::lock_guard lock(mutex_);
    permits_ += count;
    changed_.notify_all();
  }
  void LetOneIfWaiting() {
    std::lock_guard lock(mutex_);
    if (waiting_ > 0 && permits_ == 0) {
      permits_ = 1;
      changed_.notify_all();
    }
  }
  int mostAtOnce() {
    std::lock_guard lock(mutex_);
    return mostAtOnce_;
  }
  int passed() {
    std::lock_guard lock(mutex_);
    return passed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  int mostAtOnce_ = 0;
  int permits_ = 0;
  int passed_ = 0;
};

TEST(ArpProbePool, ProbesRunSideBySideAndTheEndWaitsOnlyForThoseUnderWay) {
  FakeHostServices fake;
  fake.maxArpProbesAtOnce = 8;
  tarnwick::testing::ForwardingHostServices host(fake);
  ProbeGate gate(host);
  auto pool = std::make_unique<ArpProbePool>(host, 8);
  for (std::uint64_t id = 1; id <= 8; ++id) pool->Submit({id, net::Ipv4Address(10, 0, 0, 1), kServer, 3000ms});
  ASSERT_TRUE(gate.WaitForWaiting(8)) << "eight probes are under way side by side, not one after another; "
                                      << gate.mostAtOnce() << " at most";
  gate.Let(8);
  ASSERT_TRUE(pool->WaitIdle(10s));
  EXPECT_EQ(pool->Collect().size(), 8u);

  for (std::uint64_t id = 1; id <= 40; ++id) pool->Submit({id, net::Ipv4Address(10, 0, 0, 1), kServer, 3000ms});
  ASSERT_TRUE(gate.WaitForWaiting(8));
  // 8 under way, 32 queued: ending the pool drops the queued ones and waits
  // for those under way. The end runs on its own thread; this one lets one
  // waiting probe through at each poll until the end is over, so a pool that
  // ran its queue out would show it in the count below.
  std::atomic<bool> ended = false;
  std::thread end([&] {
    pool.reset();
    ended = true;
  });
  const bool over = tarnwick::testing::PollUntil(
      [&] {
        gate.LetOneIfWaiting();
        return ended.load();
      },
      30s);
  if (!over) {
    // The end is stuck in the pool: say so and stop rather than hang here.
    std::fprintf(stderr, "the pool's end did not return within 30 s\n");
    std::abort();
  }
  end.join();
  const int secondRound = gate.passed() - 8;
  EXPECT_GE(secondRound, 8) << "the probes under way end before the pool does";
  EXPECT_LT(secondRound, 40) << "the queued probes are dropped, not run";
}

// --- an executor of the caller's

TEST(ArpProbePool, HandsEachJobToTheExecutorAndProbesWhenItRuns) {
  FakeHostServices host;
  host.arpByDestination[net::Ipv4Address(10, 0, 0, 1)] = FakeHostServices::ArpScript::Answer(Mac(1));
  host.arpByDestination[net::Ipv4Address(10, 0, 0, 2)] = FakeHostServices::ArpScript::NoAnswer();
  testing::SteppedExecutor steps;
  ArpProbePool pool(host, steps.executor());
  const std::uint64_t first = pool.NewId();
  const std::uint64_t second = pool.NewId();
  pool.Submit({first, net::Ipv4Address(10, 0, 0, 1), kServer, 3000ms});
  pool.Submit({second, net::Ipv4Address(10, 0, 0, 2), kServer, 3000ms});
  EXPECT_EQ(steps.pending(), 2u);
  EXPECT_TRUE(host.arpProbes().empty()) << "nothing probed before the executor runs it";
  EXPECT_FALSE(pool.WaitIdle(0ms)) << "two jobs still queued";
  EXPECT_EQ(pool.workerCount(), 0u) << "no thread of its own";

  ASSERT_TRUE(steps.RunOne());
  auto outcomes = pool.Collect();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].id, first) << "jobs run in the order submitted";
  ASSERT_TRUE(outcomes[0].result.ok());
  EXPECT_EQ(outcomes[0].result.value.hardwareAddress[5], 1);

  ASSERT_TRUE(steps.RunOne());
  outcomes = pool.Collect();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].id, second);
  EXPECT_FALSE(outcomes[0].result.ok());
  EXPECT_TRUE(pool.WaitIdle(0ms));
  ASSERT_EQ(host.arpProbes().size(), 2u);
  EXPECT_EQ(host.arpProbes()[1].destination, net::Ipv4Address(10, 0, 0, 2));
}

TEST(ArpProbePool, InlineExecutorHasTheOutcomeReadyWhenSubmitReturns) {
  FakeHostServices host;
  host.arpDefault = FakeHostServices::ArpScript::Answer(Mac(7));
  ArpProbePool pool(host, testing::RunInline);
  for (std::uint64_t id = 1; id <= 3; ++id) {
    pool.Submit({id, net::Ipv4Address(10, 0, 0, static_cast<std::uint8_t>(id)), kServer, net::kArpAnswerTime});
    const auto outcomes = pool.Collect();
    ASSERT_EQ(outcomes.size(), 1u) << "job " << id;
    EXPECT_EQ(outcomes[0].id, id);
    EXPECT_TRUE(outcomes[0].result.ok());
  }
  EXPECT_TRUE(pool.WaitIdle(0ms));
  EXPECT_EQ(pool.workerCount(), 0u);
}

TEST(ArpProbePool, EmptyExecutorMeansWorkerThreads) {
  FakeHostServices host;
  host.arpDefault = FakeHostServices::ArpScript::Answer(Mac(5));
  ArpProbePool pool(host, ProbeExecutor{});
  pool.Submit({pool.NewId(), net::Ipv4Address(10, 0, 0, 1), kServer, net::kArpAnswerTime});
  ASSERT_TRUE(pool.WaitIdle(10s));
  EXPECT_EQ(pool.workerCount(), 1u);
  EXPECT_EQ(pool.Collect().size(), 1u);
}

// A job the executor has not run yet when the pool ends is dropped: running
// it later does nothing, and no outcome is made.
TEST(ArpProbePool, EndDropsJobsTheExecutorHasNotRun) {
  FakeHostServices host;
  testing::SteppedExecutor steps;
  {
    ArpProbePool pool(host, steps.executor());
    pool.Submit({pool.NewId(), net::Ipv4Address(10, 0, 0, 1), kServer, 3000ms});
    ASSERT_TRUE(steps.RunOne());
    pool.Submit({pool.NewId(), net::Ipv4Address(10, 0, 0, 2), kServer, 3000ms});
  }
  EXPECT_EQ(steps.pending(), 1u);
  EXPECT_EQ(host.arpProbes().size(), 1u);
}

}  // namespace
}  // namespace tarnwick::server
