#pragma once

#include <memory>

#include "net/host_services.h"

namespace tarnwick::net::linux_host {

// A UDP socket; binding to an adapter's address binds to that adapter's
// device on the wildcard address (see UdpSocket::Bind).
Result<std::unique_ptr<UdpSocket>> CreateLinuxUdpSocket();

}  // namespace tarnwick::net::linux_host
