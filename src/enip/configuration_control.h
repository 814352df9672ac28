#pragma once

// The TCP/IP Interface object's configuration control (attribute 3), a
// DWORD: its low four bits say where the device takes its address at
// start-up; the bits above are the device's own (bit 4: resolve names by DNS).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::enip {

enum class AddressMethod : std::uint8_t {
  kStatic = 0,  // keeps the address it has
  kBootp = 1,
  kDhcp = 2,
};

inline constexpr std::uint32_t kMethodBits = 0x0000000F;
inline constexpr std::uint32_t kDnsEnableBit = 0x00000010;

// "static", "bootp" or "dhcp", in any case; none for anything else.
std::optional<AddressMethod> ParseAddressMethod(std::string_view word);
// "static", "BOOTP", "DHCP".
std::string_view MethodName(AddressMethod method);

// The method the low bits name; none for the values no device should hold (3 to 15).
std::optional<AddressMethod> MethodOf(std::uint32_t control);
// `control` with its method bits replaced and every other bit kept.
std::uint32_t WithMethod(std::uint32_t control, AddressMethod method);

// The method and the bits above it in words: "DHCP", "static, DNS enable",
// "method 5 (unknown), other bits 0x00000100".
std::string DescribeControl(std::uint32_t control);
// "0x00000002".
std::string ControlHex(std::uint32_t control);

}  // namespace tarnwick::enip
