/*
 * Runs one ARP probe on an AF_PACKET socket. It binds the socket to the device, sends the request
 * at once and then every `resend`, and between sends polls for frames, passing each received one
 * from that device to MatchArpAnswer. The first match returns its MAC with error 0, a failing call
 * returns its errno, and reaching the deadline returns ETIMEDOUT.
 */
#include "platform/linux/arp_packet_probe.h"

#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace tarnwick::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.4 ms left waits 1 ms instead of spinning with a zero timeout; a time already
// past gives 0.
int RemainingMs(Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::max<decltype(left)>(left, 0));
}

}  // namespace

int OpenArpPacketSocket() { return socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ARP)); }

PacketProbeOutcome RunPacketProbe(int fd, const PacketProbe& probe) {
  sockaddr_ll local{};
  local.sll_family = AF_PACKET;
  local.sll_protocol = htons(ETH_P_ARP);
  local.sll_ifindex = probe.ifindex;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return {errno, {}};

  const auto request = BuildArpRequest(probe.ourMac, probe.ourIp, probe.target);
  const auto deadline = Clock::now() + probe.timeout;
  auto nextSend = Clock::now();
  while (Clock::now() < deadline) {
    if (Clock::now() >= nextSend) {
      if (send(fd, request.data(), request.size(), 0) < 0) return {errno, {}};
      // Stepping from the previous send time, not from now, keeps sends on a fixed grid of
      // `resend`.
      nextSend += probe.resend;
    }
    pollfd p{fd, POLLIN, 0};
    // Wakes at the next send or the deadline, whichever is first; a timeout and EINTR both just go
    // round the loop.
    const int n = poll(&p, 1, RemainingMs(std::min(nextSend, deadline)));
    if (n < 0 && errno != EINTR) return {errno, {}};
    if (n <= 0) continue;
    std::array<std::uint8_t, 1600> frame;
    sockaddr_ll from{};
    socklen_t fromLength = sizeof from;
    const ssize_t got =
        recvfrom(fd, frame.data(), frame.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return {errno, {}};
    }
    if (from.sll_pkttype == PACKET_OUTGOING) continue;  // our own request, looped back to us
    if (from.sll_ifindex != probe.ifindex) continue;
    if (const auto mac = MatchArpAnswer(std::span(frame.data(), static_cast<std::size_t>(got)), probe.ourMac,
                                        probe.ourIp, probe.target)) {
      return {0, mac};
    }
  }
  return {ETIMEDOUT, {}};
}

}  // namespace tarnwick::platform
