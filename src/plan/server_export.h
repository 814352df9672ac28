#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plan/plan.h"

namespace tarnwick::bootp {

// The permanent DHCP servers a plan can be handed to.
enum class ServerFormat { kDnsmasq, kIscDhcpd, kKea };

// "dnsmasq", "isc-dhcpd" or "kea".
std::optional<ServerFormat> ParseServerFormat(std::string_view text);

// A configuration fragment, for merging by hand, that the server accepts as
// it stands:
// - dnsmasq: `dhcp-host=` lines, with the mask and router of each group of
//   devices as tagged `dhcp-option=` lines (a device without a gateway gets
//   no router); for `--conf-file` or a file in /etc/dnsmasq.d.
// - ISC dhcpd: `host` declarations with `fixed-address`, subnet mask and
//   routers; for an `include` inside or beside the subnet declaration.
// - Kea: a JSON array, the value of a DHCPv4 subnet's "reservations".
// The name becomes the host name where it is a valid one (a single DNS label);
// any other name is kept as a comment (a "user-context" for Kea). dnsmasq gets
// a host name that it would read as one of its words or a lease time
// ("ignore", "infinite", 3600, 12h) in quotes.
std::string ExportPlan(std::span<const PlanEntry> entries, ServerFormat format);

// The adapter a complete configuration serves on.
struct ServerAdapter {
  std::string interfaceName;  // see IsConfigInterfaceName
  // The adapter's own subnet: a server that only serves subnets it has an
  // address in is told that the plan's other subnets are on this segment too.
  Ipv4Address address;
  Ipv4Address mask;
};

// Where Kea's BOOTP hook library is written to lie: Debian's folder for the
// build's architecture (TARNWICK_KEA_HOOKS_DIR in src/plan/CMakeLists.txt).
extern const std::string_view kKeaBootpHookPath;

// A complete configuration: the server started with it alone serves every
// planned device on the adapter, BOOTP and DHCP alike, its address, mask and
// router with an infinite lease, and answers no other device.
// - dnsmasq: `interface=`, `bind-interfaces`, a static `dhcp-range` per
//   subnet, tags named after the subnet and router, so that several exports
//   can share one conf-dir.
// - ISC dhcpd: the subnets in one shared network, the hosts, BOOTP allowed;
//   the interface goes on dhcpd's command line (the file says so).
// - Kea: a whole "Dhcp4" object with the interface, a "subnet4" per subnet
//   with its reservations (in one shared network), the BOOTP hook and a
//   memfile lease database.
// The interface name must pass IsConfigInterfaceName.
std::string ExportServerConfig(std::span<const PlanEntry> entries, ServerFormat format, const ServerAdapter& adapter);

// An interface name that can be written into each server's file as it is:
// 1 to 64 letters, digits and ". _ - @ :".
bool IsConfigInterfaceName(std::string_view name);

// The entry's name when it can be sent as a host name: one DNS label of
// letters, digits and inner hyphens, at most 63 characters.
std::optional<std::string> HostNameOf(const PlanEntry& entry);

}  // namespace tarnwick::bootp
