#pragma once

#include <memory>

#include "net/host_services.h"

namespace tarnwick::platform {

// A Winsock 2 UDP socket, non-blocking (Receive never waits; WaitReadable
// does). Binding to an adapter's own address is what lets it hear that
// adapter's broadcasts on Windows. Needs the socket library started.
net::Result<std::unique_ptr<net::UdpSocket>> CreateWinsockUdpSocket();

}  // namespace tarnwick::platform
