#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "net/host_services.h"
#include "wire/boot_request.h"

namespace tarnwick::server {

// The hardware address the host's neighbour table holds for `address`;
// nothing when the table does not know it (or can't be read).
std::optional<wire::MacAddress> NeighbourMac(net::HostServices& host, net::Ipv4Address address);

// Another DHCP server on the segment, as a device's REQUEST names it.
struct RivalServer {
  net::Ipv4Address address;
  std::optional<wire::MacAddress> mac;  // from the neighbour table, when known
  bool operator==(const RivalServer&) const = default;
};

// "Another DHCP server is active on this network: 192.168.77.9 (MAC
// 02:00:00:00:00:09)"; without the MAC when it is not known.
std::string RivalServerText(const RivalServer& server);

// Tells of each other DHCP server once: a device's REQUEST whose server
// identifier (option 54) is not ours shows that another server offered it a
// lease. Only what arrives on port 67 is looked at; port 68 stays closed.
class RivalServers {
 public:
  // So many servers on one segment are a forgery: the rest are not told.
  static constexpr std::size_t kMaxTold = 16;

  explicit RivalServers(net::HostServices& host) : host_(host) {}

  // The server `request` names when it is not `ours` and is named for the
  // first time (with its MAC, looked up then); otherwise nothing.
  std::optional<RivalServer> Notice(const wire::BootRequest& request, net::Ipv4Address ours);
  // Every server may be told again (another adapter, another segment).
  void Forget() { told_.clear(); }

 private:
  net::HostServices& host_;
  std::vector<net::Ipv4Address> told_;
};

}  // namespace tarnwick::server
