#include "bootp/planned_reply.h"

#include <algorithm>

#include "bootp/bootp_message.h"
#include "bootp/dhcp_message.h"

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

namespace {

// Takes the router option out of a built DHCP reply, for a device planned
// without a gateway: a router of 0.0.0.0 would be a default route to nowhere.
void DropRouterOption(std::vector<std::uint8_t>& reply) {
  std::size_t at = BootpMessage::kVendOptions;
  while (at < reply.size() && reply[at] != 255) {
    if (reply[at] == 0) {
      ++at;
      continue;
    }
    if (at + 1 >= reply.size() || at + 2 + reply[at + 1] > reply.size()) return;
    const std::size_t length = 2 + std::size_t{reply[at + 1]};
    if (reply[at] == 3) {
      std::copy(reply.begin() + static_cast<std::ptrdiff_t>(at + length), reply.end(),
                reply.begin() + static_cast<std::ptrdiff_t>(at));
      std::fill(reply.end() - static_cast<std::ptrdiff_t>(length), reply.end(), std::uint8_t{0});
      return;
    }
    at += length;
  }
}

PlannedReply DhcpReply(std::span<const std::uint8_t> request, DhcpType type, const PlanEntry& entry,
                       Ipv4Address server, ReplyKind kind) {
  const DhcpLease lease{entry.ip, server, entry.mask, entry.gateway.value_or(Ipv4Address{})};
  PlannedReply reply{kind, BuildDhcpReply(request, type, lease)};
  if (!entry.gateway) DropRouterOption(reply.bytes);
  return reply;
}

}  // namespace

PlannedReply PlannedReplyTo(std::span<const std::uint8_t> request, const PlanEntry& entry, Ipv4Address server) {
  const DhcpOptions options = ReadDhcpOptions(request);
  if (!options.messageType) return BootpReplyTo(request, entry, server);
  switch (*options.messageType) {
    case DhcpType::kDiscover:
      return DhcpReply(request, DhcpType::kOffer, entry, server, ReplyKind::kOffer);
    case DhcpType::kRequest: {
      // It chose another server's offer: that one answers.
      if (options.serverIdentifier && *options.serverIdentifier != server) return {};
      const Ipv4Address asked = options.requestedAddress.value_or(BootpMessage::FromDatagram(request).ciaddr());
      if (asked == entry.ip) return DhcpReply(request, DhcpType::kAck, entry, server, ReplyKind::kAck);
      // An address from before (INIT-REBOOT, a renewal): refused, so that it starts over with a DISCOVER.
      return DhcpReply(request, DhcpType::kNak, entry, server, ReplyKind::kNak);
    }
    default:
      // DECLINE, RELEASE, INFORM: nothing to send; a declined address shows in the ARP check.
      return {};
  }
}

}  // namespace tarnwick::bootp
