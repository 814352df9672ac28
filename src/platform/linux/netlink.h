#pragma once

// Snapshots of the kernel's routing tables read over rtnetlink (plain dumps),
// in the order in which the kernel lists them. Each call opens its own netlink
// socket, so it reads the network namespace of the calling thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/host_services.h"

namespace tarnwick::platform {

struct LinkRecord {
  std::uint32_t index = 0;
  std::string name;
  unsigned arpType = 0;       // ARPHRD_*
  unsigned operState = 0;     // IF_OPER_*
  unsigned flags = 0;         // IFF_*
  std::vector<std::uint8_t> hardwareAddress;
  std::string alias;          // IFLA_IFALIAS, empty when unset
  std::string kind;           // IFLA_INFO_KIND ("veth", "bridge"...), empty for a plain device
};

struct AddressRecord {
  std::uint32_t index = 0;
  net::Ipv4Address address;  // IFA_LOCAL
  unsigned prefixLength = 0;
};

struct GatewayRecord {
  std::uint32_t index = 0;  // the link the route leaves through
  net::Ipv4Address gateway;
  std::uint32_t metric = 0;
};

struct NeighbourRecord {
  std::uint32_t index = 0;
  net::Ipv4Address address;
  std::vector<std::uint8_t> hardwareAddress;  // empty while unresolved
  unsigned state = 0;                         // NUD_*
};

net::Result<std::vector<LinkRecord>> ReadLinks();
net::Result<std::vector<AddressRecord>> ReadIpv4Addresses();
// The gateways of the IPv4 default routes of the main table, one per next hop.
net::Result<std::vector<GatewayRecord>> ReadDefaultGateways();
net::Result<std::vector<NeighbourRecord>> ReadIpv4Neighbours();

net::Ipv4Address MaskFromPrefix(unsigned prefixLength);


// The link that holds an IPv4 address, with the address's prefix.
struct HeldAddress {
  std::uint32_t index = 0;
  std::string linkName;
  unsigned prefixLength = 0;
};

// Fails with EADDRNOTAVAIL when no link holds `address`.
net::Result<HeldAddress> FindLinkHolding(net::Ipv4Address address, const char* operation);

}  // namespace tarnwick::platform
