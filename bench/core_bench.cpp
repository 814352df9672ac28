// The core's hot paths over the fake host services: the client table, the
// reply, the cell texts and the listener's tick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "net/nic_util.h"
#include "server/client_table.h"
#include "support/fake_dialog.h"
#include "server/request_listener.h"
#include "support/bootp_frames.h"
#include "support/fake_host_services.h"
#include "wire/bootp_message.h"
#include "wire/reply.h"

namespace {

using namespace tarnwick;
using wire::BootpMessage;
using wire::MacAddress;
using testing::FakeHostServices;

MacAddress MacOf(std::uint32_t n) {
  return {0x02, 0x42, static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
          static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

// A request as a client without an address sends it: op 1, ciaddr 0, cookie.
std::vector<std::uint8_t> RequestDatagram(const MacAddress& mac, std::uint32_t xid) {
  return testing::BootpFrame{.xid = xid, .chaddr = mac}.Bytes();
}

BootpMessage StoredRequest(const MacAddress& mac, net::Ipv4Address ciaddr = {}) {
  BootpMessage m = BootpMessage::FromDatagram(RequestDatagram(mac, 7));
  m.set_op(wire::kBootReply);
  m.set_ciaddr(ciaddr);
  return m;
}

// An ARP cache of a busy segment: 32 neighbours, none of them a listed client.
void FillArpCache(FakeHostServices& host) {
  for (std::uint8_t i = 0; i < 32; ++i) {
    net::ArpEntry e;
    e.physicalAddress = {0x0a, 0, 0, 0, 0, i};
    e.physicalAddressLength = 6;
    e.address = net::Ipv4Address(192, 168, 0, static_cast<std::uint8_t>(100 + i));
    host.arpTable.push_back(e);
  }
}

void Fill(server::ClientTable& table, std::uint32_t clients) {
  for (std::uint32_t n = 0; n < clients; ++n) {
    BootpMessage m = StoredRequest(MacOf(n), net::Ipv4Address(10, 0, 0, 1));
    table.AddOrUpdateClient(m);
  }
}

constexpr plan::TimeOfDay kNoon{12, 0, 0};
// Room for the largest benchmark table: these figures are of the data structure, not the cap.
constexpr std::size_t kLargeTable = 1000000;

// A repeat request of a listed client. Arg 1: 1 when ciaddr is 0, so the ARP cache is read.
void BM_AddOrUpdateClient_Repeat(benchmark::State& state) {
  FakeHostServices host;
  FillArpCache(host);
  server::ClientTable table(host, [] { return kNoon; }, kLargeTable);
  const auto clients = static_cast<std::uint32_t>(state.range(0));
  Fill(table, clients);
  const bool readArp = state.range(1) != 0;
  std::vector<BootpMessage> requests;
  for (std::uint32_t n = 0; n < 1024; ++n)
    requests.push_back(StoredRequest(MacOf(n * 7919 % clients), readArp ? net::Ipv4Address{} : net::Ipv4Address(10, 0, 0, 2)));
  std::size_t i = 0;
  for (auto _ : state) {
    BootpMessage m = requests[i++ & 1023];
    table.AddOrUpdateClient(m);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddOrUpdateClient_Repeat)->ArgNames({"clients", "arp"})->ArgsProduct({{10, 1000, 100000}, {0, 1}});

// New clients appended to a table that already holds `clients` rows.
void BM_AddOrUpdateClient_New(benchmark::State& state) {
  FakeHostServices host;
  const auto clients = static_cast<std::uint32_t>(state.range(0));
  constexpr std::uint32_t kBatch = 1000;
  std::vector<BootpMessage> fresh;
  for (std::uint32_t n = 0; n < kBatch; ++n) fresh.push_back(StoredRequest(MacOf(clients + n), net::Ipv4Address(10, 0, 0, 2)));
  for (auto _ : state) {
    server::ClientTable table(host, [] { return kNoon; }, kLargeTable);
    Fill(table, clients);
    // Only the appends count; filling and destroying the table do not.
    const auto start = std::chrono::steady_clock::now();
    for (BootpMessage m : fresh) table.AddOrUpdateClient(m);
    benchmark::DoNotOptimize(table.size());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_AddOrUpdateClient_New)
    ->ArgName("clients")
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Arg 1: 1 for a listed client, 0 for one that is not listed.
void BM_FindClient(benchmark::State& state) {
  FakeHostServices host;
  server::ClientTable table(host, [] { return kNoon; }, kLargeTable);
  const auto clients = static_cast<std::uint32_t>(state.range(0));
  Fill(table, clients);
  const bool listed = state.range(1) != 0;
  std::vector<MacAddress> wanted;
  for (std::uint32_t n = 0; n < 1024; ++n) wanted.push_back(MacOf(listed ? n * 7919 % clients : clients + n));
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(table.FindClient(wanted[i++ & 1023]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindClient)->ArgNames({"clients", "listed"})->ArgsProduct({{10, 1000, 100000}, {1, 0}});

void BM_BuildReply(benchmark::State& state) {
  const BootpMessage stored = StoredRequest(MacOf(1));
  for (auto _ : state) {
    benchmark::DoNotOptimize(wire::BuildReply(stored, net::Ipv4Address(192, 168, 0, 6), net::Ipv4Address(192, 168, 0, 5),
                                               net::Ipv4Address(255, 255, 255, 0), net::Ipv4Address(192, 168, 0, 1)));
  }
}
BENCHMARK(BM_BuildReply);

// One cell; arg -1 for all four cells of a row, as the list draws it.
void BM_ClientCellText(benchmark::State& state) {
  const net::Ipv4Address listed(192, 168, 100, 200);
  server::ClientRecord record{StoredRequest(MacOf(0x1a2b3c), listed), {}, listed, {}, 12345, 9, 5, 7};
  const int column = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (column >= 0) {
      benchmark::DoNotOptimize(server::ClientCellText(record, column));
    } else {
      for (int c = 0; c < 4; ++c) benchmark::DoNotOptimize(server::ClientCellText(record, c));
    }
  }
}
BENCHMARK(BM_ClientCellText)->ArgName("column")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(-1);

// The listener bound and listening over the fake, with `clients` rows listed.
struct TickRig {
  explicit TickRig(std::uint32_t clients) {
    FillArpCache(host);
    nics.Refresh();
    dialog.adapterText = net::kNoAdapterPlaceholder;
    listener.StartSocketLibrary();
    listener.RestartListening();
    listener.Tick();  // the first tick binds
    Fill(table, clients);
  }
  FakeHostServices host;
  net::CNICUtil nics{host};
  testing::FakeDialog dialog;
  server::ClientTable table{host, [] { return kNoon; }};
  server::RequestListener listener{host, nics, table, dialog};
};

void BM_Tick_NothingWaiting(benchmark::State& state) {
  TickRig rig(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) rig.listener.Tick();
}
BENCHMARK(BM_Tick_NothingWaiting)->ArgName("clients")->Arg(0)->Arg(10000);

// Ten requests of listed clients waiting (ciaddr 0, so each reads the ARP cache).
void BM_Tick_TenWaiting(benchmark::State& state) {
  const auto clients = static_cast<std::uint32_t>(state.range(0));
  TickRig rig(clients);
  std::vector<std::vector<std::uint8_t>> datagrams;
  for (std::uint32_t n = 0; n < 1000; ++n) datagrams.push_back(RequestDatagram(MacOf(clients ? n * 7919 % clients : n), n));
  std::size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int k = 0; k < 10; ++k) rig.host.Deliver(datagrams[i++ % datagrams.size()]);
    state.ResumeTiming();
    rig.listener.Tick();
  }
  if (rig.host.openSocket()->incoming.size() != 0) state.SkipWithError("the tick left datagrams waiting");
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_Tick_TenWaiting)->ArgName("clients")->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
