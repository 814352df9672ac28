/*
 * Finds a MAC's maker. A locally administered address (bit 0x02 of the first octet set) is
 * answered before the table is consulted, so such prefixes never reach it.
 */
#include "maker/maker.h"

namespace tarnwick::maker {

namespace {

constexpr std::uint8_t kLocalBit = 0x02;

}  // namespace

std::optional<std::string> MakerOf(const std::array<std::uint8_t, 6>& mac) { return MakerOf(IeeeRegistry(), mac); }

std::optional<std::string> MakerOf(const MakerTable& table, const std::array<std::uint8_t, 6>& mac) {
  if (mac[0] & kLocalBit) return std::string(kLocallyAdministered);
  return FindAssignee(table, mac);
}

std::string_view RegistryDate() { return IeeeRegistry().date; }

}  // namespace tarnwick::maker
