#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/byte_order.h"

namespace tarnwick::net {

// An IPv4 address as the four octets that go on the wire, most significant
// first. Holding octets instead of a 32-bit integer keeps byte order out of
// every interface: octets()[0] is the first number of the dotted text.
class Ipv4Address {
 public:
  constexpr Ipv4Address() = default;
  constexpr Ipv4Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
      : octets_{a, b, c, d} {}
  constexpr explicit Ipv4Address(const std::array<std::uint8_t, 4>& octets) : octets_(octets) {}

  // The value of an IP address field: first octet in the most significant byte.
  static constexpr Ipv4Address FromHostOrder(std::uint32_t value) {
    std::array<std::uint8_t, 4> octets{};
    PutBig32(octets.data(), value);
    return Ipv4Address(octets);
  }
  constexpr std::uint32_t HostOrder() const { return Big32(octets_.data()); }

  constexpr const std::array<std::uint8_t, 4>& octets() const { return octets_; }
  constexpr bool IsZero() const { return HostOrder() == 0; }

  constexpr Ipv4Address operator&(Ipv4Address other) const {
    return FromHostOrder(HostOrder() & other.HostOrder());
  }
  constexpr auto operator<=>(const Ipv4Address&) const = default;

 private:
  std::array<std::uint8_t, 4> octets_{};
};

// Dotted decimal, "%d.%d.%d.%d" of the octets.
std::string Ipv4Text(Ipv4Address address);

// Strict dotted decimal as the standard IPv4 text-to-address conversion reads
// it: exactly four decimal numbers of 0 to 255 joined by dots, no leading
// zeros, no blanks, nothing after the last number.
std::optional<Ipv4Address> ParseIpv4(std::string_view text);

}  // namespace tarnwick::net
