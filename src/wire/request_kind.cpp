/*
 * Tells BOOTP from DHCP by the DHCP message type option, and names the kind.
 */
#include "wire/request_kind.h"

namespace tarnwick::wire {

RequestKind ClassifyRequest(std::span<const std::uint8_t> datagram) { return KindOf(ReadDhcpOptions(datagram)); }

const char* RequestKindName(RequestKind kind) { return kind == RequestKind::kDhcp ? "DHCP" : "BOOTP"; }

}  // namespace tarnwick::wire
