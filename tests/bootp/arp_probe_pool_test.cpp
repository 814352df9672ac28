// The probe pool: blocking ARP probes on worker threads, within the host's
// limit.

#include "bootp/arp_probe_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "bootp/bootp_message.h"
#include "support/fake_host_services.h"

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

}  // namespace
}  // namespace tarnwick::bootp
