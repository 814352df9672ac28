/*
 * Converts between Ipv4Address and dotted decimal text. Ipv4Text prints the four octets, and
 * ParseIpv4 reads them back, accepting only four numbers from 0 to 255 joined by single dots.
 */
#include "net/ipv4.h"

#include <cstdio>

namespace tarnwick::net {

std::string Ipv4Text(Ipv4Address address) {
  const auto& o = address.octets();
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", o[0], o[1], o[2], o[3]);
  return text;
}

std::optional<Ipv4Address> ParseIpv4(std::string_view text) {
  std::array<std::uint8_t, 4> octets{};
  std::size_t pos = 0;
  for (std::size_t part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    const std::size_t start = pos;
    unsigned value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      // Checking after each digit stops a long digit run before it can overflow; "256" fails at
      // its third digit.
      if (value > 255) return std::nullopt;
      ++pos;
    }
    const std::size_t digits = pos - start;
    if (digits == 0) return std::nullopt;
    if (digits > 1 && text[start] == '0') return std::nullopt;  // "010" is refused, as inet_pton does
    octets[part] = static_cast<std::uint8_t>(value);
  }
  if (pos != text.size()) return std::nullopt;
  return Ipv4Address(octets);
}

}  // namespace tarnwick::net
