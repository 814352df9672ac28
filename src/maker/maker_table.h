#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::maker {

// The assigned prefixes of one length, ascending, each split into its high
// part (prefix >> 12) and its low 12 bits: a high part is stored once.
struct MakerLevel {
  unsigned bits;                          // 24, 28 or 36
  std::span<const std::uint32_t> highs;   // the distinct high parts, ascending
  std::span<const std::uint16_t> starts;  // where each high part's lows begin, and the end
  std::span<const std::uint16_t> lows;    // the low 12 bits, ascending under each high part
  std::span<const std::uint16_t> names;   // the name number of each prefix
};

// The IEEE registry as the build compiles it in (src/maker/generate_table.py).
// Constant data only, so it stays in the program's read-only pages, read
// from disk when a lookup first touches them; kept small because every page
// a lookup touches then counts in the program's memory.
struct MakerTable {
  std::array<MakerLevel, 3> levels;  // 36, 28 and 24 bits: the longest first
  // Each name once, in number order: a length byte, then the name's UTF-8
  // text, in which byte 1 to 15 stands for one of the common words and byte
  // 16 to 31 with the byte after it for one of the next 4,096.
  std::span<const std::uint32_t> nameBlocks;  // where every 16th name begins
  std::string_view namePool;
  std::span<const std::uint16_t> wordStarts;  // where each common word begins, and the end
  std::string_view wordPool;
  std::string_view date;  // YYYY-MM-DD: when the registry was fetched
};

// The number of the name the table gives the MAC's longest assigned prefix
// (36 bits over 28 over 24), or nothing when no prefix of it is assigned.
// The first octet's flags are not looked at here.
std::optional<std::uint16_t> FindNameNumber(const MakerTable& table, const std::array<std::uint8_t, 6>& mac);

// The text of a name number.
std::string NameText(const MakerTable& table, std::uint16_t number);

// Both: the organisation the registry names for the MAC's prefix.
std::optional<std::string> FindAssignee(const MakerTable& table, const std::array<std::uint8_t, 6>& mac);

}  // namespace tarnwick::maker
