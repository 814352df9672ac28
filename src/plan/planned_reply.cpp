/*
 * Builds the DHCP lease a planned device is handed from its plan entry, with `server` as server
 * address.
 */
#include "plan/planned_reply.h"

#include "plan/server_export.h"

namespace tarnwick::plan {

wire::DhcpLease LeaseOf(const PlanEntry& entry, net::Ipv4Address server) {
  return wire::DhcpLease{entry.ip, server, entry.mask, entry.gateway, HostNameOf(entry).value_or(std::string()),
                   wire::NameService{entry.dns, entry.domain}};
}

}  // namespace tarnwick::plan
