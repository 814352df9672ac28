/*
 * Spots other DHCP servers from the server identifier in clients' REQUEST messages and builds the
 * warning text for each one. The server's hardware address is added when the host's ARP table
 * knows it. RivalServers remembers the addresses already reported, up to kMaxTold of them, until
 * Forget.
 */
#include "server/rival_servers.h"

#include <algorithm>

namespace tarnwick::server {

std::optional<wire::MacAddress> NeighbourMac(net::HostServices& host, net::Ipv4Address address) {
  const auto table = host.GetArpTable();
  if (!table.ok()) return std::nullopt;
  for (const net::ArpEntry& entry : table.value) {
    // Only six-byte hardware entries for exactly this address count, and the first one found is
    // returned.
    if (entry.address != address || entry.physicalAddressLength != 6) continue;
    wire::MacAddress mac{};
    std::copy_n(entry.physicalAddress.begin(), mac.size(), mac.begin());
    return mac;
  }
  return std::nullopt;
}

std::string RivalServerText(const RivalServer& server) {
  std::string text = "Another DHCP server is active on this network: " + net::Ipv4Text(server.address);
  if (server.mac) text += " (MAC " + wire::FormatMac(*server.mac) + ")";
  return text;
}

std::optional<RivalServer> RivalServers::Notice(const wire::BootRequest& request, net::Ipv4Address ours) {
  const wire::DhcpOptions& options = request.options();
  if (options.messageType != wire::DhcpType::kRequest || !options.serverIdentifier) return std::nullopt;
  const net::Ipv4Address named = *options.serverIdentifier;
  // 0.0.0.0 and 255.255.255.255 name no server.
  if (named == ours || named.IsZero() || named == net::Ipv4Address(255, 255, 255, 255)) return std::nullopt;
  // A server already reported, or any new one once kMaxTold are recorded, returns nothing until
  // Forget empties the list.
  if (std::find(told_.begin(), told_.end(), named) != told_.end() || told_.size() >= kMaxTold) return std::nullopt;
  told_.push_back(named);
  // The ARP table is read only at this first report; a MAC that becomes known later is not added.
  return RivalServer{named, NeighbourMac(host_, named)};
}

}  // namespace tarnwick::server
