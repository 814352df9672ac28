#pragma once

#include <memory>

#include "net/host_services.h"

namespace tarnwick::net::windows_host {

// A Winsock 2 UDP socket, non-blocking (Receive never waits; WaitReadable
// does). Binding to an adapter's own address is what lets it hear that
// adapter's broadcasts on Windows. Needs the socket library started.
Result<std::unique_ptr<UdpSocket>> CreateWinsockUdpSocket();

}  // namespace tarnwick::net::windows_host
