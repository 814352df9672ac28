#include "maker/maker_table.h"

#include <algorithm>

namespace tarnwick::maker {

namespace {

constexpr unsigned kLengthBits = 10;

template <typename Key>
std::optional<std::string_view> Find(std::span<const Key> keys, std::span<const std::uint32_t> names,
                                     std::string_view pool, Key prefix) {
  const auto it = std::lower_bound(keys.begin(), keys.end(), prefix);
  if (it == keys.end() || *it != prefix) return std::nullopt;
  const std::uint32_t reference = names[static_cast<std::size_t>(it - keys.begin())];
  const std::size_t offset = reference >> kLengthBits;
  const std::size_t length = reference & ((1u << kLengthBits) - 1);
  if (offset > pool.size() || length > pool.size() - offset) return std::nullopt;
  return pool.substr(offset, length);
}

}  // namespace

std::optional<std::string_view> FindAssignee(const MakerTable& table, const std::array<std::uint8_t, 6>& mac) {
  std::uint64_t address = 0;
  for (const std::uint8_t octet : mac) address = address << 8 | octet;
  if (auto name = Find<std::uint64_t>(table.keys36, table.names36, table.pool, address >> 12)) return name;
  if (auto name = Find<std::uint32_t>(table.keys28, table.names28, table.pool,
                                      static_cast<std::uint32_t>(address >> 20))) {
    return name;
  }
  return Find<std::uint32_t>(table.keys24, table.names24, table.pool, static_cast<std::uint32_t>(address >> 24));
}

}  // namespace tarnwick::maker
