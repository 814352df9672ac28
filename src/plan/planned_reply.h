#pragma once

#include "net/ipv4.h"
#include "plan/plan_entry.h"
#include "wire/reply.h"

namespace tarnwick::plan {

// What a planned device is handed, BOOTP or DHCP (see ReplyTo): its address,
// mask, router (none without a gateway), its name as host name when it is
// a valid one, and its DNS servers and domain name; `server` as siaddr and
// server identifier.
wire::DhcpLease LeaseOf(const PlanEntry& entry, net::Ipv4Address server);

}  // namespace tarnwick::plan
