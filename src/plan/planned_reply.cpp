#include "plan/planned_reply.h"

#include <algorithm>

#include "plan/server_export.h"
#include "wire/bootp_message.h"
#include "wire/dhcp_message.h"
#include "wire/reply_destination.h"

namespace tarnwick::bootp {

const char* ReplyKindName(ReplyKind kind) {
  switch (kind) {
    case ReplyKind::kNone: return "no reply";
    case ReplyKind::kBootp: return "BOOTP reply";
    case ReplyKind::kOffer: return "DHCP OFFER";
    case ReplyKind::kAck: return "DHCP ACK";
    case ReplyKind::kNak: return "DHCP NAK";
    case ReplyKind::kInformAck: return "DHCP ACK (INFORM)";
  }
  return "?";
}

PlannedReply BootpReplyTo(const BootRequest& request, const PlanEntry& entry, Ipv4Address server) {
  BootpMessage stored = request.header;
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
  return PlannedReply{ReplyKind::kBootp, {reply.bytes().begin(), reply.bytes().end()},
                      DestinationOf(request.header, request.arrival, std::nullopt)};
}

DhcpLease LeaseOf(const PlanEntry& entry, Ipv4Address server) {
  return DhcpLease{entry.ip, server, entry.mask, entry.gateway, HostNameOf(entry).value_or(std::string())};
}

namespace {

PlannedReply DhcpReply(const BootRequest& request, DhcpType type, const DhcpLease& lease, ReplyKind kind) {
  // A NAK refuses the address the client holds: it is broadcast.
  return PlannedReply{kind, BuildDhcpReply(request.bytes, type, lease),
                      DestinationOf(request.header, request.arrival,
                                    type == DhcpType::kNak ? std::nullopt : std::optional(lease.address))};
}

}  // namespace

PlannedReply PlannedReplyTo(const BootRequest& request, const PlanEntry& entry, Ipv4Address server) {
  if (!request.options.messageType) return BootpReplyTo(request, entry, server);
  const DhcpLease lease = LeaseOf(entry, server);
  switch (*request.options.messageType) {
    case DhcpType::kDiscover:
      return DhcpReply(request, DhcpType::kOffer, lease, ReplyKind::kOffer);
    case DhcpType::kRequest:
      switch (DecideRequest(request.options, request.header.ciaddr(), lease)) {
        case RequestAnswer::kAck: return DhcpReply(request, DhcpType::kAck, lease, ReplyKind::kAck);
        case RequestAnswer::kNak: return DhcpReply(request, DhcpType::kNak, lease, ReplyKind::kNak);
        case RequestAnswer::kSilence: return {};
      }
      return {};
    case DhcpType::kInform:
      // It configured its address itself; it asks only for the rest.
      if (request.header.ciaddr().IsZero()) return {};
      return PlannedReply{ReplyKind::kInformAck, BuildInformAck(request.bytes, lease),
                          DestinationOf(request.header, request.arrival, lease.address)};
    default:
      // DECLINE, RELEASE: nothing to send; the commissioner records them.
      return {};
  }
}

}  // namespace tarnwick::bootp
