// The maker of a device from its MAC prefix: one lookup in the compiled-in
// IEEE registry, name text included.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "maker/maker.h"

namespace {

using Mac = std::array<std::uint8_t, 6>;

// A MAC of each kind (the registry of Debian 12's ieee-data 20220827.1).
const std::array<Mac, 5> kMacs{{
    {0x00, 0x30, 0xDE, 0x12, 0x34, 0x56},  // MA-L: WAGO Kontakttechnik GmbH
    {0x44, 0xD5, 0xF2, 0xA7, 0x00, 0x01},  // MA-M: SYS TEC electronic GmbH
    {0x70, 0xB3, 0xD5, 0xF2, 0xF9, 0x99},  // MA-S: TELEPLATFORMS
    {0x00, 0x08, 0x33, 0x00, 0x00, 0x01},  // unassigned
    {0x02, 0x00, 0x00, 0x00, 0x00, 0x01},  // locally administered
}};

void BM_MakerOf(benchmark::State& state) {
  const Mac& mac = kMacs[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    auto maker = tarnwick::maker::MakerOf(mac);
    benchmark::DoNotOptimize(maker);
  }
}
BENCHMARK(BM_MakerOf)->ArgName("kind")->DenseRange(0, 4);

// Lookups of many different addresses in turn (universally administered,
// random), so that they do not all hit the same cache lines.
void BM_MakerOfRandomAddresses(benchmark::State& state) {
  std::mt19937 random(7);
  std::vector<Mac> macs(4096);
  for (Mac& mac : macs) {
    for (auto& octet : mac) octet = static_cast<std::uint8_t>(random());
    mac[0] &= 0xFC;
  }
  std::size_t next = 0;
  for (auto _ : state) {
    auto maker = tarnwick::maker::MakerOf(macs[next]);
    benchmark::DoNotOptimize(maker);
    next = (next + 1) % macs.size();
  }
}
BENCHMARK(BM_MakerOfRandomAddresses);

}  // namespace
