#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "net/ipv4.h"
#include "plan/plan_entry.h"
#include "wire/boot_request.h"
#include "wire/dhcp_message.h"
#include "wire/reply_destination.h"

namespace tarnwick::bootp {

// What a planned device is sent in answer to one request.
enum class ReplyKind : std::uint8_t {
  kNone,   // nothing: the request is not one to answer
  kBootp,  // a BOOTREPLY with mask and router
  kOffer,  // DHCP
  kAck,    // DHCP
  kNak,    // DHCP: the client asked for another address
  kInformAck,  // DHCP: the ACK to an INFORM, without a lease
};

// "BOOTP reply", "DHCP OFFER" and so on, for a line of output.
const char* ReplyKindName(ReplyKind kind);

// True for the replies that hand out the planned address.
inline bool HandsOutAddress(ReplyKind kind) {
  return kind == ReplyKind::kBootp || kind == ReplyKind::kOffer || kind == ReplyKind::kAck;
}

struct PlannedReply {
  ReplyKind kind = ReplyKind::kNone;
  std::vector<std::uint8_t> bytes;
  ReplyDestination destination;  // where `bytes` go (DestinationOf)
};

// The BOOTP reply to `request` (a BOOTREQUEST as received): the entry's
// address, mask and gateway (no router option without one), `server` as siaddr.
PlannedReply BootpReplyTo(const BootRequest& request, const PlanEntry& entry, Ipv4Address server);

// What a planned device is handed as a DHCP lease: its address, mask, router
// (none without a gateway) and its name as host name when it is a valid one.
DhcpLease LeaseOf(const PlanEntry& entry, Ipv4Address server);

// The reply the request asks for: BOOTP for a BOOTP client. For a DHCP client
// (built by BuildDhcpReply): a DISCOVER gets an OFFER; a REQUEST what
// DecideRequest says; an INFORM an ACK without lease; a DECLINE or RELEASE
// nothing.
PlannedReply PlannedReplyTo(const BootRequest& request, const PlanEntry& entry, Ipv4Address server);

}  // namespace tarnwick::bootp
