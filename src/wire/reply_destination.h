#pragma once

#include <cstdint>
#include <optional>

#include "net/host_services.h"
#include "wire/bootp_message.h"

namespace tarnwick::wire {

// Where a reply goes, and by which way.
struct ReplyDestination {
  enum class Route : std::uint8_t {
    kBroadcast,  // 255.255.255.255:68, on the segment the request came from
    kClient,     // the device's own address, port 68
    kRelay,      // the relay agent at giaddr, port 67
  };
  Ipv4Address address{255, 255, 255, 255};
  std::uint16_t port = kClientPort;
  Route route = Route::kBroadcast;
  bool operator==(const ReplyDestination&) const = default;
};

// A source only a host with an address of its own sends from: not 0.0.0.0
// (a client without an address), not a broadcast, multicast, loopback or
// reserved address.
bool IsUnicastSource(Ipv4Address source);

// Where the reply to `request` goes (RFC 2131 4.1, RFC 1542 5.4), never off
// the segment on the request's word alone:
// - through the relay agent at giaddr, port 67, only when the datagram came
//   from a unicast source: a relay agent sends from an address of its own
//   (often not giaddr: its address toward the server), a client without an
//   address from 0.0.0.0;
// - to ciaddr, port 68, only when `clientAddress` is given (a DHCP reply
//   other than a NAK), ciaddr is that address (the one planned or written for
//   the device) and the datagram came from it: a device that holds it asks
//   (RENEWING, REBINDING, INFORM);
// - else broadcast on the segment, as for a new client.
ReplyDestination DestinationOf(const BootpMessage& request, const net::Arrival& arrival,
                               std::optional<Ipv4Address> clientAddress);

}  // namespace tarnwick::wire
