#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <utility>
#include <vector>

#include "net/host_services.h"
#include "plan/plan.h"

namespace tarnwick::plan {

// The permanent DHCP servers a plan can be handed to.
enum class ServerFormat { kDnsmasq, kIscDhcpd, kKea };

// "dnsmasq", "isc-dhcpd" or "kea".
std::optional<ServerFormat> ParseServerFormat(std::string_view text);

// A configuration fragment, for merging by hand, that the server accepts as
// it stands:
// - dnsmasq: `dhcp-host=` lines, with the mask and router of each group of
//   devices as tagged `dhcp-option=` lines (a device without a gateway gets
//   no router), and its DNS servers and domain name, when it has them, as
//   options of tags of their own; for `--conf-file` or a file in
//   /etc/dnsmasq.d.
// - ISC dhcpd: `host` declarations with `fixed-address`, subnet mask,
//   routers, domain-name-servers and domain-name; for an `include` inside or
//   beside the subnet declaration.
// - Kea: a JSON array, the value of a DHCPv4 subnet's "reservations", each
//   with its options (subnet-mask, routers, domain-name-servers, domain-name).
// The name becomes the host name where it is a valid one (a single DNS label);
// any other name is kept as a comment (a "user-context" for Kea). dnsmasq gets
// a host name that it would read as one of its words or a lease time
// ("ignore", "infinite", 3600, 12h) in quotes.
std::string ExportPlan(std::span<const PlanEntry> entries, ServerFormat format);

// The adapter a complete configuration serves on: any interface a server's
// file can name (see IsConfigInterfaceName), also one this computer does not
// have, since the file is often for another machine.
struct ServerAdapter {
  // Its IPv4 address and mask on this computer.
  struct Local {
    net::Ipv4Address address;
    net::Ipv4Address mask;
  };

  // An interface of this computer, with its address.
  ServerAdapter(std::string name, net::Ipv4Address address, net::Ipv4Address mask)
      : interfaceName(std::move(name)), local(Local{address, mask}) {}
  // An interface this computer does not have, or that has no IPv4 address
  // here: the file is written from the plan's subnets and says so.
  explicit ServerAdapter(std::string name) : interfaceName(std::move(name)) {}

  std::string interfaceName;
  // A server that only serves subnets it has an address in is told that the
  // plan's other subnets are on this segment too.
  std::optional<Local> local;
};

// The adapter behind an interface name, from the host's adapters and address
// table: with its address and mask when this computer has that interface with
// an IPv4 address, else without.
ServerAdapter FindServerAdapter(const std::string& interfaceName, const std::vector<net::AdapterInfo>& adapters,
                                const std::vector<net::AddressRow>& addressTable);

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

}  // namespace tarnwick::plan
