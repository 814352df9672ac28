#pragma once

// BOOTP datagrams as a client puts them on the wire, for tests and benchmarks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/bootp_message.h"

namespace tarnwick::testing {

// One datagram, field by field (RFC 951 order). Multi-byte fields go out in
// network order. With `options` set, the vendor area starts with `cookie`
// (RFC 1048's unless told) and those bytes follow it, as given, malformed or
// not; without, the vendor area stays all zero.
struct BootpFrame {
  static constexpr std::uint8_t kEndOption = 255;
  // A vendor area whose first four bytes are not a cookie.
  static constexpr std::array<std::uint8_t, 4> kNoCookie{};

  std::uint8_t op = wire::kBootRequest;
  std::uint8_t htype = 1;  // Ethernet
  std::uint8_t hlen = 6;
  std::uint8_t hops = 0;
  std::uint32_t xid = 0x01020304;
  std::uint16_t secs = 0;
  std::uint16_t flags = 0;
  net::Ipv4Address ciaddr{};
  net::Ipv4Address yiaddr{};
  net::Ipv4Address siaddr{};
  net::Ipv4Address giaddr{};  // set: the datagram came through a relay agent
  wire::MacAddress chaddr{};
  std::array<std::uint8_t, 10> chaddrTail{};  // chaddr bytes 6-15, past the MAC
  std::string sname{};                       // up to 64 bytes
  std::string file{};                        // up to 128 bytes
  std::array<std::uint8_t, 4> cookie = wire::kMagicCookie;
  std::optional<std::vector<std::uint8_t>> options = std::vector<std::uint8_t>{kEndOption};
  // Unset: 300 bytes, or as many as the options need (a client with many
  // options sends more). Set: exactly that many, cut off or zero-filled.
  std::optional<std::size_t> length{};

  // A length short of a field cuts it off.
  std::vector<std::uint8_t> Bytes() const;
  // The same bytes as the listener stores them.
  wire::BootpMessage Message() const;
};

}  // namespace tarnwick::testing
