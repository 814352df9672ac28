#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bootp/plan.h"

namespace tarnwick::bootp {

// The permanent DHCP servers a plan can be handed to.
enum class ServerFormat { kDnsmasq, kIscDhcpd, kKea };

// "dnsmasq", "isc-dhcpd" or "kea".
std::optional<ServerFormat> ParseServerFormat(std::string_view text);

// A configuration fragment that the server accepts as it stands:
// - dnsmasq: `dhcp-host=` lines, with the mask and router of each group of
//   devices as tagged `dhcp-option=` lines (a device without a gateway gets
//   no router); for `--conf-file` or a file in /etc/dnsmasq.d.
// - ISC dhcpd: `host` declarations with `fixed-address`, subnet mask and
//   routers; for an `include` inside or beside the subnet declaration.
// - Kea: a JSON array, the value of a DHCPv4 subnet's "reservations".
// The name becomes the host name where it is a valid one (a single DNS label);
// any other name is kept as a comment (a "user-context" for Kea).
std::string ExportPlan(std::span<const PlanEntry> entries, ServerFormat format);

// The entry's name when it can be sent as a host name: one DNS label of
// letters, digits and inner hyphens, at most 63 characters.
std::optional<std::string> HostNameOf(const PlanEntry& entry);

}  // namespace tarnwick::bootp
