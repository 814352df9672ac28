#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/host_services.h"

namespace tarnwick::server {

// The line that names who holds a port, for the message after a bind failed
// because the port is in use: "Port 67 on 192.168.77.1 is held by dnsmasq
// (process 1234)". "on ..." is left out for 0.0.0.0. Names from outside are
// shown with their control characters escaped. Empty text for no holders.
std::string PortHolderText(const std::vector<net::PortHolder>& holders, net::Ipv4Address address,
                           std::uint16_t port);

// The same for what the host finds now; empty text when it can't tell.
std::string PortHolderLine(net::HostServices& host, net::Ipv4Address address, std::uint16_t port);

}  // namespace tarnwick::server
