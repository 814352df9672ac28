// The listener's tick over the real Linux backend, in a network namespace of
// this process's own (root only): an idle tick, and ten requests waiting.
// Nothing leaves the namespace; it goes away with the process.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/host_services.h"
#include "net/nic_util.h"
#include "server/client_table.h"
#include "support/fake_dialog.h"
#include "server/request_listener.h"
#include "support/bootp_frames.h"
#include "wire/bootp_message.h"

namespace {

using namespace tarnwick;
using wire::BootpMessage;

// Empty when this process now sits in a namespace of its own; else why not.
std::string EnterPrivateNamespace() {
  static const std::string result = [] {
    if (geteuid() != 0) return std::string("needs root: makes a network namespace of its own");
    if (unshare(CLONE_NEWNET) != 0) return "unshare(CLONE_NEWNET): " + std::string(std::strerror(errno));
    // Loopback for the sender, and a veth pair whose neighbour table holds
    // 32 resolved entries, so every ARP cache read has something to walk.
    std::string setup = "ip link set lo up && ip link add twb0 type veth peer name twb1 && ip link set twb0 up"
                        " && ip link set twb1 up && ip addr add 10.77.0.1/24 dev twb0";
    for (int i = 0; i < 32; ++i)
      setup += " && ip neigh replace 10.77.0." + std::to_string(100 + i) + " lladdr 0a:00:00:00:00:" +
               (i < 16 ? "0" : "") + [&] { char h[3]; std::snprintf(h, sizeof h, "%x", i); return std::string(h); }() +
               " dev twb0 nud permanent";
    if (std::system(setup.c_str()) != 0) return std::string("setting up the namespace failed");
    return std::string();
  }();
  return result;
}

wire::MacAddress MacOf(std::uint32_t n) {
  return {0x02, 0x42, static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
          static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

std::vector<std::uint8_t> RequestDatagram(const wire::MacAddress& mac, std::uint32_t xid) {
  return testing::BootpFrame{.xid = xid, .chaddr = mac}.Bytes();
}

struct LinuxRig {
  explicit LinuxRig(std::uint32_t clients) {
    nics.Refresh();
    dialog.adapterText = net::kNoAdapterPlaceholder;  // veth counts as virtual: port 67 on every interface
    listener.StartSocketLibrary();
    listener.RestartListening();
    listener.Tick();
    for (std::uint32_t n = 0; n < clients; ++n) {
      BootpMessage m = BootpMessage::FromDatagram(RequestDatagram(MacOf(n), n));
      m.set_op(wire::kBootReply);
      m.set_ciaddr(net::Ipv4Address(10, 0, 0, 1));
      table.AddOrUpdateClient(m);
    }
    sender = socket(AF_INET, SOCK_DGRAM, 0);
    to.sin_family = AF_INET;
    to.sin_port = htons(wire::kServerPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~LinuxRig() { close(sender); }
  bool Send(const std::vector<std::uint8_t>& d) {
    return sendto(sender, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(d.size());
  }

  std::unique_ptr<net::HostServices> host = net::CreatePlatformHostServices();
  net::CNICUtil nics{*host};
  testing::FakeDialog dialog;
  server::ClientTable table{*host};
  server::RequestListener listener{*host, nics, table, dialog};
  int sender = -1;
  sockaddr_in to{};
};

void BM_LinuxTick_NothingWaiting(benchmark::State& state) {
  if (const std::string why = EnterPrivateNamespace(); !why.empty()) return state.SkipWithError(why.c_str());
  LinuxRig rig(static_cast<std::uint32_t>(state.range(0)));
  if (!rig.dialog.boxes.empty()) return state.SkipWithError(rig.dialog.boxes.front().c_str());
  for (auto _ : state) rig.listener.Tick();
}
BENCHMARK(BM_LinuxTick_NothingWaiting)->ArgName("clients")->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Ten requests of listed clients waiting, ciaddr 0: each reads the neighbour table through netlink.
void BM_LinuxTick_TenWaiting(benchmark::State& state) {
  if (const std::string why = EnterPrivateNamespace(); !why.empty()) return state.SkipWithError(why.c_str());
  const auto clients = static_cast<std::uint32_t>(state.range(0));
  LinuxRig rig(clients);
  if (!rig.dialog.boxes.empty()) return state.SkipWithError(rig.dialog.boxes.front().c_str());
  std::vector<std::vector<std::uint8_t>> datagrams;
  for (std::uint32_t n = 0; n < 1000; ++n) datagrams.push_back(RequestDatagram(MacOf(clients ? n * 7919 % clients : n), n));
  std::size_t i = 0;
  const std::size_t before = rig.table.size();
  std::int64_t sent = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int k = 0; k < 10; ++k) sent += rig.Send(datagrams[i++ % datagrams.size()]);
    state.ResumeTiming();
    rig.listener.Tick();
  }
  std::int64_t counted = 0;
  for (std::size_t r = 0; r < rig.table.size(); ++r) counted += rig.table.at(r).requestCount;
  if (counted - static_cast<std::int64_t>(before) != sent) state.SkipWithError("not every request sent was taken in");
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_LinuxTick_TenWaiting)->ArgName("clients")->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// What the tick's requests each cost beyond the fake: one read of the neighbour table.
void BM_LinuxArpTableRead(benchmark::State& state) {
  if (const std::string why = EnterPrivateNamespace(); !why.empty()) return state.SkipWithError(why.c_str());
  auto host = net::CreatePlatformHostServices();
  for (auto _ : state) {
    auto table = host->GetArpTable();
    if (!table.ok() || table.value.size() != 32) return state.SkipWithError("the neighbour table was not read whole");
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_LinuxArpTableRead)->Unit(benchmark::kMicrosecond);

// One readiness test with nothing waiting: the 10 µs wait as the host's timers
// give it. Arg: the thread's timer slack in ns (50,000 is the kernel's default).
void BM_LinuxWaitReadable_Idle(benchmark::State& state) {
  if (const std::string why = EnterPrivateNamespace(); !why.empty()) return state.SkipWithError(why.c_str());
  auto host = net::CreatePlatformHostServices();
  auto socket = host->CreateUdpSocket();
  if (!socket.ok()) return state.SkipWithError("no socket");
  const int before = prctl(PR_GET_TIMERSLACK);
  prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(socket.value->WaitReadable(std::chrono::microseconds(10)));
  prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(before));
}
BENCHMARK(BM_LinuxWaitReadable_Idle)->ArgName("slack_ns")->Arg(50000)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
