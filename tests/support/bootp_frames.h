#pragma once

// BOOTP datagrams as a client puts them on the wire, for tests and benchmarks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "wire/bootp_message.h"

namespace tarnwick::testing {

// One datagram, field by field. Multi-byte fields go out in network order.
// With `options` set, the vendor area starts with the RFC 1048 cookie and
// those bytes follow it; without, the vendor area stays all zero.
struct BootpFrame {
  static constexpr std::uint8_t kEndOption = 255;

  std::uint8_t op = wire::kBootRequest;
  std::uint32_t xid = 0x01020304;
  std::uint16_t flags = 0;
  net::Ipv4Address ciaddr{};
  wire::MacAddress chaddr{};
  std::optional<std::vector<std::uint8_t>> options = std::vector<std::uint8_t>{kEndOption};
  std::size_t length = wire::BootpMessage::kSize;

  // htype Ethernet and hlen 6 always; a length short of a field cuts it off.
  std::vector<std::uint8_t> Bytes() const;
  // The same bytes as the listener stores them.
  wire::BootpMessage Message() const;
};

}  // namespace tarnwick::testing
