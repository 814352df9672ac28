#pragma once

#include <chrono>
#include <memory>

#include "net/host_services.h"

namespace tarnwick::platform {

// A Winsock 2 TCP client connection, non-blocking underneath so that every
// call keeps to its timeout. Needs the socket library started.
net::Result<std::unique_ptr<net::TcpConnection>> ConnectWinsockTcp(net::Ipv4Address address, std::uint16_t port,
                                                         std::chrono::milliseconds timeout);

}  // namespace tarnwick::platform
