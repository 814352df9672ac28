// The probe pool: blocking ARP probes on worker threads, within the host's
// limit, or handed to an executor the caller gives.

#include "server/arp_probe_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/fake_host_services.h"
#include "support/probe_executors.h"
#include "wire/bootp_message.h"

namespace tarnwick::bootp {
namespace {

using namespace std::chrono_literals;
using testing::FakeHostServices;

constexpr Ipv4Address kServer(192, 168, 77, 1);

MacAddress Mac(std::uint8_t last) { return {0x02, 0x1b, 0x1c, 0x0a, 0x00, last}; }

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
    for (int i = 0; i < 6; ++i) pool.Submit({pool.NewId(), Ipv4Address(10, 0, 0, 1), kServer, 3000ms});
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
    pool.Submit({id, Ipv4Address(10, 0, 0, static_cast<std::uint8_t>(id)), kServer, net::kArpAnswerTime});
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

// Probes that take `probeTime` each, and how many ran at once at most.
class SlowProbes final : public net::HostServices {
 public:
  explicit SlowProbes(std::chrono::milliseconds probeTime) : probeTime_(probeTime) {}
  net::Status StartSocketLibrary() override { return net::Status::Ok(); }
  void ReleaseSocketLibrary() override {}
  net::Result<std::vector<net::AdapterInfo>> GetAdapters() override { return {}; }
  net::Result<std::vector<net::AddressRow>> GetAddressTable() override { return {}; }
  net::Result<std::vector<net::ArpEntry>> GetArpTable() override { return {}; }
  net::Result<std::unique_ptr<net::UdpSocket>> CreateUdpSocket() override {
    return net::Failure<std::unique_ptr<net::UdpSocket>>("socket", net::ErrorKind::kOther);
  }
  net::Result<net::ArpAnswer> ProbeArp(Ipv4Address, Ipv4Address, std::chrono::milliseconds) override {
    {
      std::lock_guard lock(mutex_);
      mostAtOnce_ = std::max(mostAtOnce_, ++running_);
    }
    std::this_thread::sleep_for(probeTime_);
    std::lock_guard lock(mutex_);
    --running_;
    ++finished_;
    return net::Failure<net::ArpAnswer>("arp", net::ErrorKind::kTimedOut);
  }
  int mostAtOnce() {
    std::lock_guard lock(mutex_);
    return mostAtOnce_;
  }
  int finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }

 private:
  std::chrono::milliseconds probeTime_;
  std::mutex mutex_;
  int running_ = 0;
  int mostAtOnce_ = 0;
  int finished_ = 0;
};

TEST(ArpProbePool, ProbesRunSideBySideAndTheEndWaitsOnlyForThoseUnderWay) {
  SlowProbes host(200ms);
  {
    ArpProbePool pool(host, 8);
    for (std::uint64_t id = 1; id <= 8; ++id) pool.Submit({id, Ipv4Address(10, 0, 0, 1), kServer, 3000ms});
    ASSERT_TRUE(pool.WaitIdle(10s));
    EXPECT_EQ(pool.Collect().size(), 8u);
    EXPECT_GT(host.mostAtOnce(), 1) << "eight probes of 200 ms one after another";

    for (std::uint64_t id = 1; id <= 40; ++id) pool.Submit({id, Ipv4Address(10, 0, 0, 1), kServer, 3000ms});
  }  // 8 under way, 32 queued: the queued ones are dropped
  // A probe a thread had started ends before the pool does (counted here); the
  // rest of the queue is dropped, not run.
  EXPECT_LE(host.finished(), 8 + 8);
}

// --- an executor of the caller's

TEST(ArpProbePool, HandsEachJobToTheExecutorAndProbesWhenItRuns) {
  FakeHostServices host;
  host.arpByDestination[Ipv4Address(10, 0, 0, 1)] = FakeHostServices::ArpScript::Answer(Mac(1));
  host.arpByDestination[Ipv4Address(10, 0, 0, 2)] = FakeHostServices::ArpScript::NoAnswer();
  testing::SteppedExecutor steps;
  ArpProbePool pool(host, steps.executor());
  const std::uint64_t first = pool.NewId();
  const std::uint64_t second = pool.NewId();
  pool.Submit({first, Ipv4Address(10, 0, 0, 1), kServer, 3000ms});
  pool.Submit({second, Ipv4Address(10, 0, 0, 2), kServer, 3000ms});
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
  EXPECT_EQ(host.arpProbes()[1].destination, Ipv4Address(10, 0, 0, 2));
}

TEST(ArpProbePool, InlineExecutorHasTheOutcomeReadyWhenSubmitReturns) {
  FakeHostServices host;
  host.arpDefault = FakeHostServices::ArpScript::Answer(Mac(7));
  ArpProbePool pool(host, testing::RunInline);
  for (std::uint64_t id = 1; id <= 3; ++id) {
    pool.Submit({id, Ipv4Address(10, 0, 0, static_cast<std::uint8_t>(id)), kServer, net::kArpAnswerTime});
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
  pool.Submit({pool.NewId(), Ipv4Address(10, 0, 0, 1), kServer, net::kArpAnswerTime});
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
    pool.Submit({pool.NewId(), Ipv4Address(10, 0, 0, 1), kServer, 3000ms});
    ASSERT_TRUE(steps.RunOne());
    pool.Submit({pool.NewId(), Ipv4Address(10, 0, 0, 2), kServer, 3000ms});
  }
  EXPECT_EQ(steps.pending(), 1u);
  EXPECT_EQ(host.arpProbes().size(), 1u);
}

}  // namespace
}  // namespace tarnwick::bootp
