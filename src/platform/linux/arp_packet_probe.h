#pragma once

// The ARP probe on a packet socket: send a request every `resend`, until a
// matching answer (see MatchArpAnswer) arrives on the device or `timeout`
// passes. Plain libc, shared by the helper and the in-process probe of root.

#include <chrono>
#include <optional>

#include "platform/linux/arp_frame.h"

namespace tarnwick::platform {

struct PacketProbeOutcome {
  int error = 0;  // errno of the failed call, ETIMEDOUT when nobody answered
  std::optional<ArpMac> mac;
};

struct PacketProbe {
  int ifindex = 0;
  ArpMac ourMac{};
  ArpIp ourIp{};
  ArpIp target{};
  std::chrono::milliseconds timeout{3000};
  std::chrono::milliseconds resend{100};
};

// Opens the AF_PACKET socket for ARP; -1 with errno when not allowed. The
// caller holds cap_net_raw around it.
int OpenArpPacketSocket();

// Binds `fd` (from OpenArpPacketSocket) to the probe's device and runs the probe.
PacketProbeOutcome RunPacketProbe(int fd, const PacketProbe& probe);

}  // namespace tarnwick::platform
