#pragma once

#include <chrono>
#include <memory>

#include "net/host_services.h"

namespace tarnwick::platform {

// A TCP connection of this process: a plain client socket, so no right and
// no network helper is involved.
net::Result<std::unique_ptr<net::TcpConnection>> ConnectLinuxTcp(net::Ipv4Address address, std::uint16_t port,
                                                       std::chrono::milliseconds timeout);

}  // namespace tarnwick::platform
