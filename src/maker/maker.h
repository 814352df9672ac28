#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "maker/maker_table.h"

namespace tarnwick::maker {

// What a locally administered MAC (bit 1 of the first octet set) shows in
// place of a maker: no registry assigned it, and most are random.
inline constexpr std::string_view kLocallyAdministered = "local (random)";

// The maker of a device by its MAC address, from the IEEE registry compiled
// into the program: kLocallyAdministered for a locally administered
// address, nothing for a prefix nobody was assigned. The name is the
// registry's text (UTF-8, spaces tidied); show it through net::DisplayText.
std::optional<std::string> MakerOf(const std::array<std::uint8_t, 6>& mac);

// The same over another table.
std::optional<std::string> MakerOf(const MakerTable& table, const std::array<std::uint8_t, 6>& mac);

// The day the compiled-in registry was fetched from the IEEE, YYYY-MM-DD.
std::string_view RegistryDate();

// The compiled-in registry itself, generated at build time from Debian's
// ieee-data (src/maker/generate_table.py).
const MakerTable& IeeeRegistry();

}  // namespace tarnwick::maker
