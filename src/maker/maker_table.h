#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarnwick::maker {

// The IEEE registry as the build compiles it in (src/maker/generate_table.py):
// for each prefix length the assigned prefixes in ascending order, and beside
// each the reference of its organisation's name in the pool, offset << 10 |
// length in bytes. Constant data only, so it stays in the program's read-only
// pages and is read from disk when a lookup first touches it.
struct MakerTable {
  std::span<const std::uint32_t> keys24;
  std::span<const std::uint32_t> names24;
  std::span<const std::uint32_t> keys28;
  std::span<const std::uint32_t> names28;
  std::span<const std::uint64_t> keys36;
  std::span<const std::uint32_t> names36;
  std::string_view pool;  // UTF-8
  std::string_view date;  // YYYY-MM-DD: when the registry was fetched
};

// The organisation the table names for the MAC's longest assigned prefix
// (36 bits over 28 over 24), or nothing when no prefix of it is assigned.
// The first octet's flags are not looked at here.
std::optional<std::string_view> FindAssignee(const MakerTable& table, const std::array<std::uint8_t, 6>& mac);

}  // namespace tarnwick::maker
