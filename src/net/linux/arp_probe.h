#pragma once

#include <chrono>

#include "net/host_services.h"

namespace tarnwick::net::linux_host {

inline constexpr std::chrono::milliseconds kArpResendInterval{1000};

// Asks who has `destination`, telling `source`, on the link that holds
// `source`: from a packet socket when the process may open one, else through
// the kernel's own neighbour resolution.
Result<ArpAnswer> ProbeArp(Ipv4Address destination, Ipv4Address source, std::chrono::milliseconds timeout);

}  // namespace tarnwick::net::linux_host
