#pragma once

#include <memory>

#include "net/host_services.h"

namespace tarnwick::net::linux_host {

class NetHelperClient;

// A UDP socket; binding to an adapter's address binds to that adapter's
// device on the wildcard address (see UdpSocket::Bind). With a `helper`, the
// bind of the BOOTP port is the helper's work (the caller holds no rights);
// without one (root) the socket binds itself.
Result<std::unique_ptr<UdpSocket>> CreateLinuxUdpSocket(NetHelperClient* helper);

}  // namespace tarnwick::net::linux_host
