/*
 * Builds the Ethernet ARP request a probe broadcasts and tests received frames against it, as byte
 * work at fixed offsets with no socket. BuildArpRequest fills a zeroed 60-byte frame.
 * MatchArpAnswer checks the Ethernet type, then the ARP header, then whether the sender IP is the
 * target and the frame is a reply addressed to us or the target's own announcement, and returns
 * the sender MAC.
 */
#include "platform/linux/arp_frame.h"

#include <algorithm>

#include "net/byte_order.h"

namespace tarnwick::platform {

namespace {

constexpr std::uint16_t kEtherTypeArp = 0x0806;
constexpr std::uint16_t kEtherTypeIpv4 = 0x0800;
constexpr std::uint16_t kHardwareEthernet = 1;
constexpr std::uint16_t kOpRequest = 1;
constexpr std::uint16_t kOpReply = 2;
// Offsets used below: the ARP payload starts at byte 14, and within it op is at 6, sender MAC at
// 8, sender IP at 14, target MAC at 18 and target IP at 24, so 28 bytes in all.
constexpr std::size_t kEthernetHeader = 14;
constexpr std::size_t kArpPayload = 28;

using net::Big16;
using net::PutBig16;

// Reads N bytes at `at`; the size check in MatchArpAnswer makes sure 42 bytes (14 + 28) are there
// for every field compared.
template <std::size_t N>
bool Equal(const std::uint8_t* at, const std::array<std::uint8_t, N>& value) {
  return std::equal(value.begin(), value.end(), at);
}

}  // namespace

std::array<std::uint8_t, kArpRequestFrameSize> BuildArpRequest(const ArpMac& mac, const ArpIp& sender,
                                                               const ArpIp& target) {
  // Value-initialised, so the target MAC and the padding from byte 42 to 60 are zero without
  // separate writes.
  std::array<std::uint8_t, kArpRequestFrameSize> frame{};
  std::uint8_t* p = frame.data();
  std::fill_n(p, 6, 0xff);                          // destination: broadcast
  std::copy(mac.begin(), mac.end(), p + 6);         // source: our MAC
  net::PutBig16(p + 12, kEtherTypeArp);
  net::PutBig16(p + 14, kHardwareEthernet);
  net::PutBig16(p + 16, kEtherTypeIpv4);
  p[18] = 6;                                        // hardware address length
  p[19] = 4;                                        // protocol address length
  net::PutBig16(p + 20, kOpRequest);
  std::copy(mac.begin(), mac.end(), p + 22);        // sender MAC
  std::copy(sender.begin(), sender.end(), p + 28);  // sender IP
  // target MAC (32..37) stays zero: unknown
  std::copy(target.begin(), target.end(), p + 38);  // target IP
  return frame;
}

std::optional<ArpMac> MatchArpAnswer(std::span<const std::uint8_t> frame, const ArpMac& ourMac, const ArpIp& ourIp,
                                     const ArpIp& target) {
  // A frame under 42 bytes cannot hold every field read below, so it is rejected before any of
  // them is touched.
  if (frame.size() < kEthernetHeader + kArpPayload || net::Big16(frame.data() + 12) != kEtherTypeArp) return std::nullopt;
  const std::uint8_t* arp = frame.data() + kEthernetHeader;
  if (net::Big16(arp) != kHardwareEthernet || net::Big16(arp + 2) != kEtherTypeIpv4 || arp[4] != 6 || arp[5] != 4) {
    return std::nullopt;
  }
  const std::uint16_t op = net::Big16(arp + 6);
  const std::uint8_t* senderMac = arp + 8;
  const std::uint8_t* senderIp = arp + 14;
  const std::uint8_t* targetMac = arp + 18;
  const std::uint8_t* targetIp = arp + 24;
  // Only frames whose sender claims the target's address can answer; everything else is dropped
  // before the op is looked at.
  if (!Equal(senderIp, target)) return std::nullopt;

  const bool replyToUs = op == kOpReply && Equal(targetIp, ourIp) && Equal(targetMac, ourMac);
  // A device that has just taken the address announces it (RFC 5227); no need
  // to wait for our next request.
  const bool announcement = (op == kOpRequest || op == kOpReply) && Equal(targetIp, target);
  if (!replyToUs && !announcement) return std::nullopt;

  ArpMac mac;
  std::copy_n(senderMac, 6, mac.begin());
  // A frame whose sender hardware address is all zeros is not taken as an answer.
  if (mac == ArpMac{}) return std::nullopt;
  return mac;
}

}  // namespace tarnwick::platform
