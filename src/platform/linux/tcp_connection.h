#pragma once

#include <chrono>
#include <memory>

#include "net/host_services.h"

namespace tarnwick::net::linux_host {

// A TCP connection of this process: a plain client socket, so no right and
// no network helper is involved.
Result<std::unique_ptr<TcpConnection>> ConnectLinuxTcp(Ipv4Address address, std::uint16_t port,
                                                       std::chrono::milliseconds timeout);

}  // namespace tarnwick::net::linux_host
