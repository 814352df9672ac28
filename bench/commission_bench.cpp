// Automatic answers for a plan: the cost of answering a planned request in
// the call that reads it, and 50 devices checked side by side on the probe
// pool over a stand-in host whose devices take their addresses on a schedule.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <thread>
#include <vector>

#include "server/arp_probe_pool.h"
#include "server/commissioner.h"
#include "support/bootp_frames.h"
#include "support/fake_host_services.h"

namespace {

using namespace tarnwick;
using namespace std::chrono_literals;
using wire::MacAddress;
using Clock = std::chrono::steady_clock;

constexpr net::Ipv4Address kServer(192, 168, 77, 1);

MacAddress MacOf(std::size_t n) {
  return {0x02, 0x42, 0, 0, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}
net::Ipv4Address AddressOf(std::size_t n) {
  return net::Ipv4Address(10, 1, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n + 10));
}

std::vector<plan::PlanEntry> Plan(std::size_t devices) {
  std::vector<plan::PlanEntry> plan;
  for (std::size_t n = 0; n < devices; ++n) {
    plan.push_back({MacOf(n), AddressOf(n), net::Ipv4Address(255, 255, 0, 0), kServer, "device"});
  }
  return plan;
}

// One planned request read and answered (reply built and sent), as the tick
// does it. Arg: 0 a BOOTP request, 1 a DHCP DISCOVER (answered with an OFFER).
void BM_CommissionAnswer(benchmark::State& state) {
  testing::FakeHostServices host;
  auto socket = std::move(host.CreateUdpSocket().value);
  socket->Bind(kServer, wire::kServerPort);
  socket->EnableBroadcast();
  server::ArpProbePool pool(host);
  constexpr std::size_t kDevices = 50;
  // A second apart for the commissioner: each device's next request is one
  // its reply budget allows, so every iteration builds and sends a reply.
  Clock::duration later{};
  server::Commissioner commissioner(Plan(kDevices), kServer, pool, [&later] { return Clock::now() + (later += 1s); });
  std::vector<std::vector<std::uint8_t>> requests;
  for (std::size_t n = 0; n < kDevices; ++n) {
    testing::BootpFrame frame{.chaddr = MacOf(n)};
    if (state.range(0) != 0) frame.options = std::vector<std::uint8_t>{53, 1, 1, 255};
    requests.push_back(frame.Bytes());
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(commissioner.HandleRequest(requests[i++ % kDevices], *socket));
    if ((i & 1023) == 0) {
      state.PauseTiming();
      const_cast<std::vector<testing::FakeHostServices::Sent>&>(host.sent()).clear();  // keep memory flat
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommissionAnswer)->ArgName("dhcp")->Arg(0)->Arg(1);

// A segment whose devices take their addresses at given times after `start`.
// ProbeArp blocks as the real probe does: it asks every 100 ms and answers
// with the device's MAC once the address is taken, or fails after its time-out.
class ScheduledSegment final : public net::HostServices {
 public:
  ScheduledSegment(Clock::time_point start, std::map<net::Ipv4Address, std::pair<MacAddress, Clock::duration>> devices)
      : start_(start), devices_(std::move(devices)) {}

  net::Status StartSocketLibrary() override { return net::Status::Ok(); }
  void ReleaseSocketLibrary() override {}
  net::Result<std::vector<net::AdapterInfo>> GetAdapters() override {
    return net::Success(std::vector<net::AdapterInfo>{});
  }
  net::Result<std::vector<net::AddressRow>> GetAddressTable() override {
    return net::Success(std::vector<net::AddressRow>{});
  }
  net::Result<std::vector<net::ArpEntry>> GetArpTable() override { return net::Success(std::vector<net::ArpEntry>{}); }
  net::Result<std::unique_ptr<net::UdpSocket>> CreateUdpSocket() override {
    return net::Failure<std::unique_ptr<net::UdpSocket>>("socket", net::ErrorKind::kOther);
  }
  net::Result<net::ArpAnswer> ProbeArp(net::Ipv4Address destination, net::Ipv4Address,
                                       std::chrono::milliseconds timeout) override {
    const auto found = devices_.find(destination);
    const auto begun = Clock::now();
    const auto deadline = begun + timeout;
    if (found != devices_.end()) {
      const auto taken = start_ + found->second.second;
      // The first request after the address is taken gets the answer.
      auto ask = begun;
      while (ask < taken) ask += 100ms;
      if (ask < deadline) {
        std::this_thread::sleep_until(ask);
        net::ArpAnswer answer;
        std::copy(found->second.first.begin(), found->second.first.end(), answer.hardwareAddress.begin());
        answer.length = 6;
        return net::Success(answer);
      }
    }
    std::this_thread::sleep_until(deadline);
    return net::Failure<net::ArpAnswer>("arp", net::ErrorKind::kTimedOut);
  }

 private:
  Clock::time_point start_;
  std::map<net::Ipv4Address, std::pair<MacAddress, Clock::duration>> devices_;
};

class NullSocket final : public net::UdpSocket {
 public:
  net::Status Bind(net::Ipv4Address, std::uint16_t) override { return net::Status::Ok(); }
  net::Status EnableBroadcast() override { return net::Status::Ok(); }
  net::Status FilterBootRequests() override { return net::Status::Ok(); }
  net::Result<bool> WaitReadable(std::chrono::microseconds) override { return net::Success(false); }
  net::Result<net::Received> Receive(std::span<std::uint8_t>) override { return net::Success(net::Received{}); }
  net::Status SendTo(std::span<const std::uint8_t>, net::Ipv4Address, std::uint16_t) override {
    return net::Status::Ok();
  }
};

class AssignedTimes final : public server::CommissionObserver {
 public:
  void DeviceChanged(const server::DeviceStatus& device) override {
    if (device.state == server::DeviceState::kAssigned) reported[device.entry.ip] = Clock::now();
  }
  void UnplannedSeen(const server::UnplannedDevice&) override {}
  std::map<net::Ipv4Address, Clock::time_point> reported;
};

// 50 devices ask at once and take their addresses spread over 0.2 to 5 s; the
// loop polls every 10 ms as `tarnwick-cli commission` does. Counters: how long
// after the slowest device took its address the run was over (worst of the
// runs), and the median and longest time from a device taking its address to
// its "assigned" (over all devices of all runs).
void BM_CommissionFiftyInParallel(benchmark::State& state) {
  constexpr std::size_t kDevices = 50;
  double worstOverrun = 0;
  std::vector<double> reports;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::map<net::Ipv4Address, std::pair<MacAddress, Clock::duration>> schedule;
    Clock::duration slowest{};
    for (std::size_t n = 0; n < kDevices; ++n) {
      const Clock::duration takes = 200ms + (n * 4800ms) / (kDevices - 1);
      schedule[AddressOf(n)] = {MacOf(n), takes};
      slowest = std::max(slowest, takes);
    }
    ScheduledSegment segment(start, schedule);
    NullSocket socket;
    server::ArpProbePool pool(segment);
    server::Commissioner commissioner(Plan(kDevices), kServer, pool, Clock::now);
    AssignedTimes times;
    commissioner.SetObserver(&times);
    for (std::size_t n = 0; n < kDevices; ++n) {
      commissioner.HandleRequest(testing::BootpFrame{.chaddr = MacOf(n)}.Bytes(), socket);
    }
    while (!commissioner.AllAssigned() && Clock::now() - start < 30s) {
      std::this_thread::sleep_for(10ms);
      commissioner.Poll();
    }
    const auto finished = Clock::now();
    if (!commissioner.AllAssigned()) state.SkipWithError("not every device was assigned within 30 s");
    const auto overrun = std::chrono::duration<double, std::milli>(finished - (start + slowest));
    worstOverrun = std::max(worstOverrun, overrun.count());
    for (const auto& [address, when] : times.reported) {
      const auto taken = start + schedule[address].second;
      reports.push_back(std::chrono::duration<double, std::milli>(when - taken).count());
    }
    state.SetIterationTime(std::chrono::duration<double>(finished - start).count());
  }
  state.counters["overrun_ms"] = worstOverrun;
  std::sort(reports.begin(), reports.end());
  state.counters["report_median_ms"] = reports.empty() ? 0 : reports[reports.size() / 2];
  state.counters["report_max_ms"] = reports.empty() ? 0 : reports.back();
}
BENCHMARK(BM_CommissionFiftyInParallel)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
