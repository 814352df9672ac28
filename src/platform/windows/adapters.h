#pragma once

// The IP Helper tables: adapters, the address table and the neighbour (ARP)
// table, in the interface's own types.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/host_services.h"

namespace tarnwick::platform {

// The adapter's interface type as the adapter filter reads it: Ethernet and
// the kinds that carry Ethernet frames on virtual or tagged links count as
// Ethernet; other types keep their number.
std::uint32_t InterfaceTypeOf(std::uint32_t ifType);

// What kind of software adapter the description names, for the operator
// ("Hyper-V switch", "VPN (TAP)"...); empty when it names none.
std::string VirtualKindOf(std::string_view description);

// GetAdaptersAddresses for IPv4, gateways included, every interface.
net::Result<std::vector<net::AdapterInfo>> ReadAdapters();
// GetIpAddrTable.
net::Result<std::vector<net::AddressRow>> ReadAddressTable();

// One IPv4 row of the neighbour table with its state (NL_NEIGHBOR_STATE).
struct NeighbourRow {
  net::ArpEntry entry;
  std::uint32_t interfaceIndex = 0;
  int state = 0;
};
// GetIpNetTable2 for IPv4.
net::Result<std::vector<NeighbourRow>> ReadNeighbours();

// Whether a neighbour row is a resolved entry of the ARP cache: a state past
// "incomplete" and a hardware address that is not all zeros (Wine lists
// unresolved entries with zeros).
bool IsResolved(const NeighbourRow& row);
// A resolved neighbour whose hardware address was confirmed recently
// (reachable) or is fixed (permanent).
bool IsReachable(const NeighbourRow& row);

}  // namespace tarnwick::platform
