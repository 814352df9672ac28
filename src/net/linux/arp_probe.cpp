/*
 * Finds out which hardware address answers for an IPv4 destination, asking from the link that
 * holds the source address. ProbeArp looks up that link with FindProbeLink. On an Ethernet link
 * with a 6-byte MAC it first tries a raw packet socket, which broadcasts a request every
 * kArpResendInterval and waits for a matching reply. When that socket is refused for lack of
 * permission, or the link is not Ethernet, ProbeThroughKernel makes the kernel resolve the
 * neighbour instead. It then polls the neighbour table until the entry is usable, fails or the
 * timeout ends.
 */
#include "net/linux/arp_probe.h"

#include <linux/if_arp.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/neighbour.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

#include "net/linux/capabilities.h"
#include "net/linux/netlink.h"
#include "net/linux/unique_fd.h"
#include "net/linux/system_error.h"

namespace tarnwick::net::linux_host {

namespace {

using Clock = std::chrono::steady_clock;

// A frame shorter than this would be under the Ethernet minimum, so the 42-byte request is
// zero-padded up to it.
constexpr std::size_t kMinimumFrame = 60;  // Ethernet minimum without the FCS
// The 14-byte Ethernet header plus the 28-byte Ethernet/IPv4 ARP body: the shortest frame
// MatchReply will read.
constexpr std::size_t kArpFrame = 14 + 28;
constexpr std::uint16_t kDiscardPort = 9;
constexpr std::chrono::milliseconds kNeighbourPollInterval{20};

struct ProbeLink {
  HeldAddress held;
  std::vector<std::uint8_t> hardwareAddress;
  unsigned arpType = 0;
};

// Joins the link that holds `source` with the link records by interface index, to learn its MAC
// and ARP hardware type. It gives ENODEV when that index is not among the records.
Result<ProbeLink> FindProbeLink(Ipv4Address source) {
  const auto held = FindLinkHolding(source, "arp");
  if (!held) return Failure<ProbeLink>(held.status);
  const auto links = ReadLinks();
  if (!links) return Failure<ProbeLink>(links.status);
  for (const LinkRecord& link : links.value) {
    if (link.index == held.value.index) return Success(ProbeLink{held.value, link.hardwareAddress, link.arpType});
  }
  return ErrnoFailure<ProbeLink>("arp", ENODEV);
}

// Writes and reads 16-bit fields in network (big-endian) order, as Ethernet and ARP headers carry
// them.
void Put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}
std::uint16_t Get16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }

// The Ethernet header takes bytes 0 to 13 and the ARP body starts at 14, so every ARP field offset
// below is 14 more than its offset in the ARP body.
std::array<std::uint8_t, kMinimumFrame> ArpRequest(const std::vector<std::uint8_t>& mac, Ipv4Address source,
                                                   Ipv4Address destination) {
  std::array<std::uint8_t, kMinimumFrame> frame{};  // zero padding after the 42 bytes of the request
  std::uint8_t* p = frame.data();
  std::fill_n(p, 6, 0xff);                           // destination: broadcast
  std::copy_n(mac.begin(), 6, p + 6);                // source: our MAC
  Put16(p + 12, ETH_P_ARP);
  Put16(p + 14, ARPHRD_ETHER);                       // hardware type
  Put16(p + 16, ETH_P_IP);                           // protocol type
  p[18] = 6;                                         // hardware address length
  p[19] = 4;                                         // protocol address length
  Put16(p + 20, ARPOP_REQUEST);
  std::copy_n(mac.begin(), 6, p + 22);               // sender MAC
  std::copy_n(source.octets().begin(), 4, p + 28);   // sender IP
  std::fill_n(p + 32, 6, 0);                         // target MAC: unknown
  std::copy_n(destination.octets().begin(), 4, p + 38);  // target IP
  return frame;
}

// The sender MAC of an ARP reply from `destination`, if the frame is one.
bool MatchReply(const std::uint8_t* frame, std::size_t length, Ipv4Address destination, ArpAnswer& answer) {
  // Skips frames too short to hold an ARP body and anything whose EtherType is not ARP, before any
  // ARP field is read.
  if (length < kArpFrame || Get16(frame + 12) != ETH_P_ARP) return false;
  const std::uint8_t* arp = frame + 14;
  if (Get16(arp) != ARPHRD_ETHER || Get16(arp + 2) != ETH_P_IP || arp[4] != 6 || arp[5] != 4 ||
      Get16(arp + 6) != ARPOP_REPLY) {
    return false;
  }
  // The sender protocol address sits at ARP offset 14 and must be the probed destination; replies
  // about other hosts are ignored.
  if (!std::equal(destination.octets().begin(), destination.octets().end(), arp + 14)) return false;
  answer = ArpAnswer{};
  std::copy_n(arp + 8, 6, answer.hardwareAddress.begin());
  answer.length = 6;
  return true;
}

// Rounds up so that 0.3 ms left becomes a 1 ms poll rather than a zero-wait spin, and clamps a
// passed deadline to 0.
int RemainingMs(Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// Opens the packet socket, or gives the errno of the failure.
int OpenPacketSocket() {
  // The capability is raised only while the socket is created. ScopedRight keeps errno across its
  // constructor and destructor, so the caller still sees the errno of socket().
  const ScopedRight right(Right::RawPackets);
  return socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ARP));
}

Result<ArpAnswer> ProbeOnPacketSocket(int fd, const ProbeLink& link, Ipv4Address destination, Ipv4Address source,
                                      std::chrono::milliseconds timeout) {
  sockaddr_ll local{};
  local.sll_family = AF_PACKET;
  local.sll_protocol = htons(ETH_P_ARP);
  local.sll_ifindex = static_cast<int>(link.held.index);
  // Binding to the held link's index limits both sending and receiving to that one interface.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return ErrnoFailure<ArpAnswer>("bind(AF_PACKET)", errno);

  const auto request = ArpRequest(link.hardwareAddress, source, destination);
  const auto deadline = Clock::now() + timeout;
  // Starting at now sends the first request at once.
  auto nextSend = Clock::now();
  while (Clock::now() < deadline) {
    if (Clock::now() >= nextSend) {
      if (send(fd, request.data(), request.size(), 0) < 0) return ErrnoFailure<ArpAnswer>("send(ARP)", errno);
      // Advancing from the previous send time keeps a fixed schedule. With a 2500 ms timeout,
      // requests go out at 0, 1000 and 2000 ms.
      nextSend += kArpResendInterval;
    }
    pollfd p{fd, POLLIN, 0};
    // Waits only until the earlier of the next resend and the deadline, so a resend is never late.
    const int n = poll(&p, 1, RemainingMs(std::min(nextSend, deadline)));
    if (n < 0 && errno != EINTR) return ErrnoFailure<ArpAnswer>("poll", errno);
    // A poll timeout or an EINTR goes back to the loop head, which checks the deadline and whether
    // a resend is due.
    if (n <= 0) continue;
    std::array<std::uint8_t, 1600> frame;
    sockaddr_ll from{};
    socklen_t fromLength = sizeof from;
    const ssize_t got = recvfrom(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return ErrnoFailure<ArpAnswer>("recvfrom(ARP)", errno);
    }
    // A packet socket also receives the frames this host sends, including the broadcast request
    // itself.
    if (from.sll_pkttype == PACKET_OUTGOING) continue;  // our own request, looped back to us
    ArpAnswer answer;
    if (MatchReply(frame.data(), static_cast<std::size_t>(got), destination, answer)) return Success(answer);
  }
  return ErrnoFailure<ArpAnswer>("arp", ETIMEDOUT);
}

Result<ArpAnswer> ProbeThroughKernel(const ProbeLink& link, Ipv4Address destination, Ipv4Address source,
                                     std::chrono::milliseconds timeout) {
  const Ipv4Address mask = MaskFromPrefix(link.held.prefixLength);
  if ((destination & mask) != (source & mask)) return ErrnoFailure<ArpAnswer>("arp", ENETUNREACH);

  const UniqueFd udp(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (udp.get() < 0) return ErrnoFailure<ArpAnswer>("socket", errno);
  const std::string& name = link.held.linkName;
  // Binds the datagram to the held link's device, so the kernel resolves the neighbour on that
  // link and not on another that routes the destination.
  if (setsockopt(udp.get(), SOL_SOCKET, SO_BINDTODEVICE, name.c_str(), static_cast<socklen_t>(name.size())) != 0) {
    return ErrnoFailure<ArpAnswer>("setsockopt(SO_BINDTODEVICE)", errno);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kDiscardPort);
  to.sin_addr.s_addr = htonl(destination.HostOrder());
  // The datagram only makes the kernel resolve the neighbour.
  if (sendto(udp.get(), nullptr, 0, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
    return ErrnoFailure<ArpAnswer>("sendto(discard)", errno);
  }

  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The whole IPv4 neighbour table is read again on each round.
    const auto neighbours = ReadIpv4Neighbours();
    if (!neighbours) return Failure<ArpAnswer>(neighbours.status);
    for (const NeighbourRecord& n : neighbours.value) {
      if (n.index != link.held.index || n.address != destination) continue;
      // A failed entry means the kernel gave up on its own resolution, so waiting longer cannot
      // help.
      if (n.state & NUD_FAILED) return ErrnoFailure<ArpAnswer>("arp", EHOSTUNREACH);
      // Only states with a known hardware address count; an entry still incomplete or being probed
      // is read again on the next round.
      if ((n.state & (NUD_REACHABLE | NUD_PERMANENT | NUD_NOARP)) && !n.hardwareAddress.empty()) {
        ArpAnswer answer;
        // At most 6 bytes fit in the answer, so a longer link-layer address is cut to its first 6.
        answer.length = static_cast<std::uint32_t>(std::min<std::size_t>(n.hardwareAddress.size(), 6));
        std::copy_n(n.hardwareAddress.begin(), answer.length, answer.hardwareAddress.begin());
        return Success(answer);
      }
    }
    // The deadline is checked after a table read, so even a zero timeout reads the table once.
    if (Clock::now() >= deadline) return ErrnoFailure<ArpAnswer>("arp", ETIMEDOUT);
    std::this_thread::sleep_for(kNeighbourPollInterval);
  }
}

bool CanProbeOnPacketSocket(const ProbeLink& link) {
  // ArpRequest writes an Ethernet frame and copies exactly 6 MAC bytes, so any other link uses the
  // kernel path.
  return link.arpType == ARPHRD_ETHER && link.hardwareAddress.size() == 6;
}

}  // namespace

Result<ArpAnswer> ProbeArp(Ipv4Address destination, Ipv4Address source, std::chrono::milliseconds timeout) {
  // An all-zero destination is refused before any link lookup.
  if (destination.IsZero()) return ErrnoFailure<ArpAnswer>("arp", EINVAL);
  const auto link = FindProbeLink(source);
  if (!link) return Failure<ArpAnswer>(link.status);
  if (CanProbeOnPacketSocket(link.value)) {
    const UniqueFd packet(OpenPacketSocket());
    if (packet.get() >= 0) return ProbeOnPacketSocket(packet.get(), link.value, destination, source, timeout);
    // Only a permission refusal falls back to the kernel path; any other socket error ends the
    // probe.
    if (errno != EPERM && errno != EACCES) return ErrnoFailure<ArpAnswer>("socket(AF_PACKET)", errno);
  }
  return ProbeThroughKernel(link.value, destination, source, timeout);
}

}  // namespace tarnwick::net::linux_host
