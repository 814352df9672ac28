#include "bootp/planned_reply.h"

#include <algorithm>

#include "bootp/bootp_message.h"

namespace tarnwick::bootp {

const char* ReplyKindName(ReplyKind kind) {
  switch (kind) {
    case ReplyKind::kNone: return "no reply";
    case ReplyKind::kBootp: return "BOOTP reply";
    case ReplyKind::kOffer: return "DHCP OFFER";
    case ReplyKind::kAck: return "DHCP ACK";
    case ReplyKind::kNak: return "DHCP NAK";
  }
  return "?";
}

PlannedReply BootpReplyTo(std::span<const std::uint8_t> request, const PlanEntry& entry, Ipv4Address server) {
  BootpMessage stored = BootpMessage::FromDatagram(request);
  stored.set_op(kBootReply);
  BootpMessage reply = BuildReply(stored, entry.ip, server, entry.mask, entry.gateway.value_or(Ipv4Address{}));
  if (!entry.gateway) {
    // A router option of 0.0.0.0 would give the device a default route to nowhere:
    // end the options after the mask instead.
    auto bytes = reply.bytes();
    const std::size_t router = BootpMessage::kVendOptions + 6;
    bytes[router] = 255;
    std::fill(bytes.begin() + router + 1, bytes.begin() + router + 7, std::uint8_t{0});
  }
  return PlannedReply{ReplyKind::kBootp, {reply.bytes().begin(), reply.bytes().end()}};
}

PlannedReply PlannedReplyTo(std::span<const std::uint8_t> request, const PlanEntry& entry, Ipv4Address server) {
  // DHCP clients that take a BOOTREPLY (dhclient, dhcpcd) get one until the
  // DHCP replies are built here.
  return BootpReplyTo(request, entry, server);
}

}  // namespace tarnwick::bootp
