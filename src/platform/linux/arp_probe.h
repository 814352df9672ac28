#pragma once

#include <chrono>

#include "net/host_services.h"

namespace tarnwick::platform {

class NetHelperClient;

// A request every 100 ms, so that a device is seen within 100 ms of taking
// its address.
inline constexpr std::chrono::milliseconds kArpResendInterval{100};

// Asks who has `destination`, telling `source`, on the link that holds
// `source`, for at most `timeout`: from a packet socket (the `helper`'s, or
// without a helper our own when the process may open one), else through the
// kernel's own neighbour resolution.
net::Result<net::ArpAnswer> ProbeArp(net::Ipv4Address destination, net::Ipv4Address source, std::chrono::milliseconds timeout,
                           NetHelperClient* helper);

}  // namespace tarnwick::platform
