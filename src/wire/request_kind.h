#pragma once

#include <cstdint>
#include <span>

#include "wire/dhcp_message.h"

namespace tarnwick::wire {

enum class RequestKind : std::uint8_t { kBootp, kDhcp };

// DHCP when the options behind the 99.130.83.99 cookie carry a DHCP message
// type (see DhcpOptions::messageType); BOOTP otherwise.
inline RequestKind KindOf(const DhcpOptions& options) {
  return options.messageType ? RequestKind::kDhcp : RequestKind::kBootp;
}
// The same of a whole datagram (DHCP requests are often longer than 300 bytes).
RequestKind ClassifyRequest(std::span<const std::uint8_t> datagram);

// "BOOTP" or "DHCP".
const char* RequestKindName(RequestKind kind);

}  // namespace tarnwick::wire
