#pragma once

// Who holds a UDP port: the IP Helper's UDP tables with the owning process
// (GetExtendedUdpTable), and the process list for its image name.

#include <cstdint>
#include <vector>

#include "net/host_services.h"

namespace tarnwick::platform {

// The holders of `port` for `address` (that address, the wildcard address,
// or for 0.0.0.0 any address), IPv4 and dual-stack IPv6 sockets, one per
// process in the order of the tables.
net::Result<std::vector<net::PortHolder>> FindUdpPortHolders(net::Ipv4Address address, std::uint16_t port);

}  // namespace tarnwick::platform
