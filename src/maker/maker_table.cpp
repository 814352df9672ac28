/*
 * Finds the registry name of a MAC prefix in a compressed, generated table. FindNameNumber tries
 * each level of prefix length in table order. Within a level it splits the prefix into high and
 * low parts for two binary searches, giving a name number. NameText then locates that name among
 * length-prefixed names grouped in blocks of 16 and expands its word codes from the word pool.
 */
#include "maker/maker_table.h"

#include <algorithm>

namespace tarnwick::maker {

namespace {

constexpr std::size_t kNamesPerBlock = 16;  // as generate_table.py writes them
constexpr unsigned kLowBits = 12;
constexpr unsigned kSingleCodes = 15;  // bytes 1 to 15
constexpr unsigned char kFirstDoubleCode = 16;
constexpr unsigned char kFirstText = 32;

// Each high part owns the sorted lows from starts[index] to starts[index + 1], and names runs
// parallel to lows. For example, the 24-bit prefix 0x00500C splits into high 0x005 and low 0x00C.
std::optional<std::uint16_t> Find(const MakerLevel& level, std::uint64_t prefix) {
  const auto high = static_cast<std::uint32_t>(prefix >> kLowBits);
  const auto low = static_cast<std::uint16_t>(prefix & ((1u << kLowBits) - 1));
  const auto h = std::lower_bound(level.highs.begin(), level.highs.end(), high);
  if (h == level.highs.end() || *h != high) return std::nullopt;
  const auto index = static_cast<std::size_t>(h - level.highs.begin());
  const auto first = level.lows.begin() + level.starts[index];
  const auto last = level.lows.begin() + level.starts[index + 1];
  const auto l = std::lower_bound(first, last, low);
  if (l == last || *l != low) return std::nullopt;
  return level.names[static_cast<std::size_t>(l - level.lows.begin())];
}

std::string_view Word(const MakerTable& table, std::size_t number) {
  if (number + 1 >= table.wordStarts.size()) return {};
  return table.wordPool.substr(table.wordStarts[number], table.wordStarts[number + 1] - table.wordStarts[number]);
}

}  // namespace

std::optional<std::uint16_t> FindNameNumber(const MakerTable& table, const std::array<std::uint8_t, 6>& mac) {
  std::uint64_t address = 0;
  for (const std::uint8_t octet : mac) address = address << 8 | octet;
  for (const MakerLevel& level : table.levels) {
    // The top level.bits bits of the 48-bit address form the prefix. The first level that holds it
    // wins, so table order decides between a longer and a shorter match.
    if (auto number = Find(level, address >> (48 - level.bits))) return number;
  }
  return std::nullopt;
}

std::string NameText(const MakerTable& table, std::uint16_t number) {
  const std::size_t block = number / kNamesPerBlock;
  if (block >= table.nameBlocks.size()) return {};
  // Skip the names before it in its block by their length bytes.
  std::size_t at = table.nameBlocks[block];
  for (std::size_t skip = number % kNamesPerBlock; skip > 0 && at < table.namePool.size(); --skip) {
    at += 1 + static_cast<unsigned char>(table.namePool[at]);
  }
  if (at >= table.namePool.size()) return {};
  const std::string_view coded = table.namePool.substr(at + 1, static_cast<unsigned char>(table.namePool[at]));
  std::string text;
  text.reserve(coded.size() * 2);
  for (std::size_t i = 0; i < coded.size(); ++i) {
    const auto byte = static_cast<unsigned char>(coded[i]);
    // Bytes from 32 up are literal text. Bytes 16 to 31 start a two-byte code for words from 15
    // on, and bytes 1 to 15 name words 0 to 14. For example, bytes 17, 3 give word 15 + (1 << 8 |
    // 3) = 274.
    if (byte >= kFirstText) {
      text += coded[i];
    } else if (byte >= kFirstDoubleCode) {
      if (++i == coded.size()) break;
      text += Word(table, kSingleCodes + ((byte - kFirstDoubleCode) << 8 | static_cast<unsigned char>(coded[i])));
    } else if (byte > 0) {
      text += Word(table, byte - 1u);
    }
  }
  return text;
}

std::optional<std::string> FindAssignee(const MakerTable& table, const std::array<std::uint8_t, 6>& mac) {
  const auto number = FindNameNumber(table, mac);
  if (!number) return std::nullopt;
  return NameText(table, *number);
}

}  // namespace tarnwick::maker
