#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::enip {

// A CIP general status in words with its number, e.g. "invalid attribute
// value (general status 0x09)"; an unknown one by its number alone.
std::string GeneralStatusText(std::uint8_t status);

// An encapsulation status in words with its number, e.g. "invalid session
// handle (encapsulation status 0x0064)".
std::string EncapsulationStatusText(std::uint32_t status);

}  // namespace tarnwick::enip
