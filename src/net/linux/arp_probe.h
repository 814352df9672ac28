#pragma once

#include <chrono>

#include "net/host_services.h"

namespace tarnwick::net::linux_host {

// As long as a host's own resolution would try: a request every second, three in all.
inline constexpr std::chrono::milliseconds kArpTimeout{3000};
inline constexpr std::chrono::milliseconds kArpResendInterval{1000};

// Asks who has `destination`, telling `source`, on the link that holds
// `source`: from a packet socket when the process may open one, else through
// the kernel's own neighbour resolution.
Result<ArpAnswer> ProbeArp(Ipv4Address destination, Ipv4Address source);

}  // namespace tarnwick::net::linux_host
