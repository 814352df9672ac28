#pragma once

#include <cstdint>
#include <span>

namespace tarnwick::bootp {

enum class RequestKind : std::uint8_t { kBootp, kDhcp };

// DHCP when the datagram carries the 99.130.83.99 cookie and a DHCP message
// type (option 53) among the options after it; BOOTP otherwise. Reads the
// whole datagram, which for DHCP is often longer than 300 bytes.
RequestKind ClassifyRequest(std::span<const std::uint8_t> datagram);

// "BOOTP" or "DHCP".
const char* RequestKindName(RequestKind kind);

}  // namespace tarnwick::bootp
