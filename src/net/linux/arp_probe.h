#pragma once

#include <chrono>

#include "net/host_services.h"

namespace tarnwick::net::linux_host {

class NetHelperClient;

// As long as a host's own resolution would try (3 s), but a request every
// 100 ms, so that a device is seen within 100 ms of taking its address.
inline constexpr std::chrono::milliseconds kArpTimeout{3000};
inline constexpr std::chrono::milliseconds kArpResendInterval{100};

// Asks who has `destination`, telling `source`, on the link that holds
// `source`: from a packet socket (the `helper`'s, or without a helper our own
// when the process may open one), else through the kernel's own neighbour
// resolution.
Result<ArpAnswer> ProbeArp(Ipv4Address destination, Ipv4Address source, NetHelperClient* helper);

}  // namespace tarnwick::net::linux_host
