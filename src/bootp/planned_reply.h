#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bootp/plan.h"
#include "net/ipv4.h"

namespace tarnwick::bootp {

// What a planned device is sent in answer to one request.
enum class ReplyKind : std::uint8_t {
  kNone,   // nothing: the request is not one to answer
  kBootp,  // a BOOTREPLY with mask and router
  kOffer,  // DHCP
  kAck,    // DHCP
  kNak,    // DHCP: the client asked for another address
};

// "BOOTP reply", "DHCP OFFER" and so on, for a line of output.
const char* ReplyKindName(ReplyKind kind);

// True for the replies that hand out the planned address.
inline bool HandsOutAddress(ReplyKind kind) {
  return kind == ReplyKind::kBootp || kind == ReplyKind::kOffer || kind == ReplyKind::kAck;
}

struct PlannedReply {
  ReplyKind kind = ReplyKind::kNone;
  std::vector<std::uint8_t> bytes;  // the datagram for 255.255.255.255:68
};

// The BOOTP reply to `request` (a BOOTREQUEST as received): the entry's
// address, mask and gateway (no router option without one), `server` as siaddr.
PlannedReply BootpReplyTo(std::span<const std::uint8_t> request, const PlanEntry& entry, Ipv4Address server);

// The reply the request asks for: BOOTP for a BOOTP client. For a DHCP client
// (built by BuildDhcpReply): a DISCOVER gets an OFFER; a REQUEST for the
// planned address, to this server or to none named, an ACK; a REQUEST to this
// server or none for another address a NAK; a REQUEST naming another server,
// and every other message type, nothing.
PlannedReply PlannedReplyTo(std::span<const std::uint8_t> request, const PlanEntry& entry, Ipv4Address server);

}  // namespace tarnwick::bootp
