#pragma once

// Who holds a UDP port: the kernel's socket tables (/proc/net/udp and udp6)
// give the socket's inode and owner, the processes' descriptor folders
// (/proc/PID/fd) the process that has it open. A user sees the descriptors of
// their own processes only; root sees every one.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/host_services.h"

namespace tarnwick::platform {

// One socket of /proc/net/udp or /proc/net/udp6.
struct UdpTableRow {
  std::array<std::uint8_t, 16> address{};  // IPv4 in the first four bytes for udp, else IPv6
  bool ipv6 = false;
  std::uint16_t port = 0;
  std::uint32_t uid = 0;
  std::uint64_t inode = 0;
};

// The rows of such a table's text (the header line and malformed lines are
// skipped). Addresses there are 32-bit words in the kernel's own byte order.
std::vector<UdpTableRow> ParseUdpTable(std::string_view text, bool ipv6);

// Whether the socket takes `port` from a bind to `address`: the same port on
// that address, on the wildcard address (0.0.0.0, or :: which also takes
// IPv4), or on the IPv4-mapped form of the address. For 0.0.0.0 every
// socket on the port counts.
bool HoldsPortFor(const UdpTableRow& row, net::Ipv4Address address, std::uint16_t port);

// The inode of a descriptor's link text "socket:[12345]"; 0 for anything else.
std::uint64_t SocketInodeOf(std::string_view linkText);

// The holders in the calling thread's network namespace, one per process
// (sorted by process id), then one per socket whose process this user can't see.
net::Result<std::vector<net::PortHolder>> FindUdpPortHolders(net::Ipv4Address address, std::uint16_t port);

}  // namespace tarnwick::platform
