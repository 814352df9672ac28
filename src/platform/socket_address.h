#pragma once

// IPv4 socket addresses, the same on both platforms: Winsock's are BSD's.
// Both platform targets see this folder's headers beside their own.

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#endif

#include <array>
#include <cstdint>
#include <cstring>

#include "net/host_services.h"
#include "net/ipv4.h"

namespace tarnwick::platform {

// The octets are in network order already, as sin_addr wants them.
inline sockaddr_in SocketAddress(net::Ipv4Address address, std::uint16_t port) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  std::memcpy(&in.sin_addr, address.octets().data(), 4);
  return in;
}

inline net::Ipv4Address AddressOf(const in_addr& a) {
  std::array<std::uint8_t, 4> octets{};
  std::memcpy(octets.data(), &a, 4);
  return net::Ipv4Address(octets);
}

// The sender of a datagram as `from` names it; a sender that is no IPv4
// address leaves `arrival` at "cannot tell".
inline void NoteSender(const sockaddr_in& from, net::Arrival& arrival) {
  if (from.sin_family != AF_INET) return;
  arrival.source = AddressOf(from.sin_addr);
  arrival.sourcePort = ntohs(from.sin_port);
}

}  // namespace tarnwick::platform
