#pragma once

#include <memory>

#include "net/host_services.h"

namespace tarnwick::platform {

class NetHelperClient;

// A UDP socket; binding to an adapter's address binds to that adapter's
// device on the wildcard address (see UdpSocket::Bind). With a `helper`, the
// bind of the BOOTP port is the helper's work (the caller holds no rights);
// without one (root) the socket binds itself.
net::Result<std::unique_ptr<net::UdpSocket>> CreateLinuxUdpSocket(NetHelperClient* helper);

}  // namespace tarnwick::platform
