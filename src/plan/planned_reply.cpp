#include "plan/planned_reply.h"

#include "plan/server_export.h"

namespace tarnwick::bootp {

DhcpLease LeaseOf(const PlanEntry& entry, Ipv4Address server) {
  return DhcpLease{entry.ip, server, entry.mask, entry.gateway, HostNameOf(entry).value_or(std::string()),
                   NameService{entry.dns, entry.domain}};
}

}  // namespace tarnwick::bootp
