#pragma once

// What the helper does for one request, after the protocol check: the checks
// against the host (device, address) and the privileged call itself.

#include "helper_protocol/helper_protocol.h"
#include "platform/linux/unique_fd.h"

namespace tarnwick::helper {

using net::linux_host::UniqueFd;

// The answer to a BOOTP socket request; on success `socket` holds the socket
// (device bound, broadcast on, bound to 0.0.0.0:67) to pass on.
Answer OpenBootpSocket(const Request& request, UniqueFd& socket);

// Runs the ARP probe of `request` to its end and gives the answer.
Answer ProbeArp(const Request& request);

}  // namespace tarnwick::helper
