#pragma once

#include <chrono>
#include <memory>

#include "net/host_services.h"

namespace tarnwick::net::windows_host {

// A Winsock 2 TCP client connection, non-blocking underneath so that every
// call keeps to its timeout. Needs the socket library started.
Result<std::unique_ptr<TcpConnection>> ConnectWinsockTcp(Ipv4Address address, std::uint16_t port,
                                                         std::chrono::milliseconds timeout);

}  // namespace tarnwick::net::windows_host
