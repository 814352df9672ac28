#pragma once

// What the helper does for one request, after the protocol check: the checks
// against the host (device, address) and the privileged call itself.

#include "helper/probe_slots.h"
#include "helper_protocol/helper_protocol.h"
#include "platform/linux/unique_fd.h"

namespace tarnwick::helper {

using platform::UniqueFd;

// The answer to a BOOTP socket request; on success `socket` holds the socket
// (device bound, broadcast on, bound to 0.0.0.0:67) to pass on.
Answer OpenBootpSocket(const Request& request, UniqueFd& socket);

// Both serve only the devices CheckServedDevice allows (else EPERM).

// Runs the ARP probe of `request` to its end, holding one of the user's
// probe slots meanwhile (waited for within the probe's time, else EBUSY), and
// gives the answer.
Answer ProbeArp(const Request& request, const ProbeSlots& slots);

}  // namespace tarnwick::helper
