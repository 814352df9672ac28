/*
 * Resolves an IPv4 address to a hardware address on the link holding the source address. ProbeArp
 * finds that link and, for an Ethernet link with a 6-byte MAC, probes on a packet socket: through
 * the helper when one exists, else on a socket this process opens with the raw-packet right
 * raised. When that path is refused for a missing right, or the link is not Ethernet, it falls
 * back to an empty UDP datagram and polls the kernel's neighbour table until the entry resolves,
 * fails or time runs out.
 */
#include "platform/linux/arp_probe.h"

#include <linux/if_arp.h>
#include <linux/neighbour.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/linux/arp_packet_probe.h"
#include "platform/linux/capabilities.h"
#include "platform/linux/net_helper_client.h"
#include "platform/linux/netlink.h"
#include "platform/linux/system_error.h"
#include "platform/linux/unique_fd.h"
#include "platform/socket_address.h"

namespace tarnwick::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kDiscardPort = 9;
// How often the neighbour table is reread while waiting, so an answer is seen at most about 20 ms
// late.
constexpr std::chrono::milliseconds kNeighbourPollInterval{20};

struct ProbeLink {
  HeldAddress held;
  std::vector<std::uint8_t> hardwareAddress;
  unsigned arpType = 0;
};

// Joins the address lookup with the link table by index to learn the link's hardware address and
// ARP type; ENODEV when no link in the table has that index.
net::Result<ProbeLink> FindProbeLink(net::Ipv4Address source) {
  const auto held = FindLinkHolding(source, "arp");
  if (!held) return net::Failure<ProbeLink>(held.status);
  const auto links = ReadLinks();
  if (!links) return net::Failure<ProbeLink>(links.status);
  for (const LinkRecord& link : links.value) {
    if (link.index == held.value.index) return net::Success(ProbeLink{held.value, link.hardwareAddress, link.arpType});
  }
  return ErrnoFailure<ProbeLink>("arp", ENODEV);
}

ArpIp OctetsOf(net::Ipv4Address address) { return address.octets(); }

// Packet-socket answers are Ethernet addresses, so the length is fixed at 6.
net::Result<net::ArpAnswer> AnswerWith(const ArpMac& mac) {
  net::ArpAnswer answer;
  std::copy(mac.begin(), mac.end(), answer.hardwareAddress.begin());
  answer.length = 6;
  return net::Success(answer);
}

net::Result<net::ArpAnswer> ProbeOnPacketSocket(int fd, const ProbeLink& link, net::Ipv4Address destination, net::Ipv4Address source,
                                      std::chrono::milliseconds timeout) {
  PacketProbe probe;
  probe.ifindex = static_cast<int>(link.held.index);
  // Copies exactly 6 bytes; CanProbeOnPacketSocket has made sure the address is that long.
  std::copy_n(link.hardwareAddress.begin(), 6, probe.ourMac.begin());
  probe.ourIp = OctetsOf(source);
  probe.target = OctetsOf(destination);
  probe.timeout = timeout;
  probe.resend = kArpResendInterval;
  const PacketProbeOutcome outcome = RunPacketProbe(fd, probe);
  if (outcome.mac) return AnswerWith(*outcome.mac);
  // A timeout keeps the plain "arp" context used by the kernel path too, so nobody answering looks
  // the same either way; other errors name the packet socket.
  return ErrnoFailure<net::ArpAnswer>(outcome.error == ETIMEDOUT ? "arp" : "arp(packet socket)", outcome.error);
}

net::Result<net::ArpAnswer> ProbeThroughKernel(const ProbeLink& link, net::Ipv4Address destination, net::Ipv4Address source,
                                     std::chrono::milliseconds timeout) {
  const net::Ipv4Address mask = MaskFromPrefix(link.held.prefixLength);
  if ((destination & mask) != (source & mask)) return ErrnoFailure<net::ArpAnswer>("arp", ENETUNREACH);

  const UniqueFd udp(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (udp.get() < 0) return ErrnoFailure<net::ArpAnswer>("socket", errno);
  const std::string& name = link.held.linkName;
  // Makes the datagram leave through the link holding the source, so the neighbour entry appears
  // under that link's index, which the loop below filters on.
  if (setsockopt(udp.get(), SOL_SOCKET, SO_BINDTODEVICE, name.c_str(), static_cast<socklen_t>(name.size())) != 0) {
    return ErrnoFailure<net::ArpAnswer>("setsockopt(SO_BINDTODEVICE)", errno);
  }
  const sockaddr_in to = SocketAddress(destination, kDiscardPort);
  // The datagram only makes the kernel resolve the neighbour.
  if (sendto(udp.get(), nullptr, 0, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
    return ErrnoFailure<net::ArpAnswer>("sendto(discard)", errno);
  }

  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto neighbours = ReadIpv4Neighbours();
    if (!neighbours) return net::Failure<net::ArpAnswer>(neighbours.status);
    for (const NeighbourRecord& n : neighbours.value) {
      if (n.index != link.held.index || n.address != destination) continue;
      // The kernel's own resolution gave up: nobody answered, the same
      // kind as the packet-socket probe's and every backend's.
      if (n.state & NUD_FAILED) return ErrnoFailure<net::ArpAnswer>("arp", ETIMEDOUT);
      // Only confirmed states give an answer; an entry in any other state, such as incomplete, is
      // waited on, and the copied length is capped at 6 bytes.
      if ((n.state & (NUD_REACHABLE | NUD_PERMANENT | NUD_NOARP)) && !n.hardwareAddress.empty()) {
        net::ArpAnswer answer;
        answer.length = static_cast<std::uint32_t>(std::min<std::size_t>(n.hardwareAddress.size(), 6));
        std::copy_n(n.hardwareAddress.begin(), answer.length, answer.hardwareAddress.begin());
        return net::Success(answer);
      }
    }
    // The table is read at least once before the deadline is checked, even with a zero timeout.
    if (Clock::now() >= deadline) return ErrnoFailure<net::ArpAnswer>("arp", ETIMEDOUT);
    std::this_thread::sleep_for(kNeighbourPollInterval);
  }
}

bool CanProbeOnPacketSocket(const ProbeLink& link) {
  return link.arpType == ARPHRD_ETHER && link.hardwareAddress.size() == 6;
}

}  // namespace

net::Result<net::ArpAnswer> ProbeArp(net::Ipv4Address destination, net::Ipv4Address source, std::chrono::milliseconds timeout,
                           NetHelperClient* helper) {
  // A zero destination is refused with EINVAL before any lookup.
  if (destination.IsZero()) return ErrnoFailure<net::ArpAnswer>("arp", EINVAL);
  const auto link = FindProbeLink(source);
  if (!link) return net::Failure<net::ArpAnswer>(link.status);
  if (CanProbeOnPacketSocket(link.value)) {
    if (helper) {
      const HelperProbeReply reply =
          helper->ProbeArp(link.value.held.linkName, OctetsOf(destination), OctetsOf(source), timeout);
      if (reply.available && reply.hardwareAddress) return AnswerWith(*reply.hardwareAddress);
      // Only a missing right lets the probe fall through to the kernel path; a timeout or any
      // other error from the helper is final.
      const bool noRight = !reply.available || reply.error == EPERM || reply.error == EACCES;
      if (!noRight) return ErrnoFailure<net::ArpAnswer>(reply.error == ETIMEDOUT ? "arp" : "arp(helper)", reply.error);
    } else {
      UniqueFd packet;
      {
        // The right is raised just for opening the socket; the probe itself runs after this scope
        // ends.
        const ScopedRight right(Right::RawPackets);
        packet.reset(OpenArpPacketSocket());
      }
      if (packet) return ProbeOnPacketSocket(packet.get(), link.value, destination, source, timeout);
      // Lack of a right falls through to the kernel path; any other failure to open the packet
      // socket is final.
      if (errno != EPERM && errno != EACCES) return ErrnoFailure<net::ArpAnswer>("socket(AF_PACKET)", errno);
    }
  }
  // Reached for links that are not Ethernet, and when no packet socket could be used for lack of a
  // right.
  return ProbeThroughKernel(link.value, destination, source, timeout);
}

}  // namespace tarnwick::platform
