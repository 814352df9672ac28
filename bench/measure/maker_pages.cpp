// How much of the compiled-in maker table a program holds in memory after
// some lookups: the kernel maps the table's pages as lookups touch them (and
// the pages around them that are already cached), and each counts in the
// program's resident set.
//
//   maker_pages COUNT|all
//       COUNT lookups of addresses of random MA-L prefixes (a fixed sequence),
//       or a lookup of every prefix of the table; prints the table's size
//       and the process's file-backed resident memory (RssFile) before and
//       after.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "maker/maker.h"

namespace {

using tarnwick::maker::MakerLevel;
using tarnwick::maker::MakerTable;

long RssFileKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("RssFile:", 0) == 0) return std::strtol(line.c_str() + 8, nullptr, 10);
  }
  return -1;
}

std::size_t TableBytes(const MakerTable& table) {
  std::size_t bytes = table.nameBlocks.size_bytes() + table.namePool.size() + table.wordStarts.size_bytes() +
                      table.wordPool.size();
  for (const MakerLevel& level : table.levels) {
    bytes += level.highs.size_bytes() + level.starts.size_bytes() + level.lows.size_bytes() + level.names.size_bytes();
  }
  return bytes;
}

std::size_t LookUp(const MakerLevel& level, std::size_t high, std::size_t index) {
  const std::uint64_t address = (std::uint64_t{level.highs[high]} << 12 | level.lows[index]) << (48 - level.bits);
  std::array<std::uint8_t, 6> mac{};
  for (int octet = 0; octet < 6; ++octet) mac[octet] = static_cast<std::uint8_t>(address >> (40 - 8 * octet));
  const auto maker = tarnwick::maker::MakerOf(mac);
  return maker ? maker->size() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: maker_pages COUNT|all\n");
    return 2;
  }
  const MakerTable& table = tarnwick::maker::IeeeRegistry();
  const long before = RssFileKib();
  std::size_t sink = 0;
  const std::string what = argv[1];
  if (what == "all") {
    for (const MakerLevel& level : table.levels) {
      for (std::size_t h = 0; h < level.highs.size(); ++h) {
        for (std::size_t i = level.starts[h]; i < level.starts[h + 1]; ++i) sink += LookUp(level, h, i);
      }
    }
  } else {
    std::mt19937 random(7);
    const MakerLevel& level = table.levels[2];
    for (long n = std::strtol(what.c_str(), nullptr, 10); n > 0; --n) {
      const std::size_t h = random() % level.highs.size();
      sink += LookUp(level, h, level.starts[h] + random() % (level.starts[h + 1] - level.starts[h]));
    }
  }
  const long after = RssFileKib();
  std::printf("table_bytes %zu\nrss_file_kib_before %ld\nrss_file_kib_after %ld\nadded_kib %ld\n", TableBytes(table),
              before, after, after - before);
  return sink == 0 && what != "0" ? 1 : 0;
}
