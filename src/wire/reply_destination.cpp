/*
 * Picks where a reply goes. A request carrying giaddr goes back through the relay agent, but only
 * when the datagram came from an address a host sends from. A device that asks from the address
 * planned for it gets its reply there. Everything else is broadcast on the segment.
 */
#include "wire/reply_destination.h"

namespace tarnwick::wire {

bool IsUnicastSource(Ipv4Address source) {
  const std::uint8_t first = source.octets()[0];
  // 0/8 "this network", 127/8 loopback, 224/4 multicast, 240/4 reserved and the broadcast.
  return first != 0 && first != 127 && first < 224;
}

ReplyDestination DestinationOf(const BootpMessage& request, const net::Arrival& arrival,
                               std::optional<Ipv4Address> clientAddress) {
  const Ipv4Address giaddr = request.giaddr();
  if (!giaddr.IsZero() && IsUnicastSource(arrival.source)) {
    return {giaddr, kServerPort, ReplyDestination::Route::kRelay};
  }
  const Ipv4Address ciaddr = request.ciaddr();
  if (clientAddress && !ciaddr.IsZero() && ciaddr == *clientAddress && arrival.source == ciaddr) {
    return {ciaddr, kClientPort, ReplyDestination::Route::kClient};
  }
  return {};
}

}  // namespace tarnwick::wire
