/*
 * Implements the host-services interface on Linux by reading netlink tables and passing socket,
 * TCP, ARP and port-holder work to the platform code. The object owns an optional helper client;
 * when present it is handed to UDP sockets and ARP probes and sets the limit of parallel ARP
 * probes. CreatePlatformHostServices builds it without a helper for effective uid 0, otherwise
 * with the helper found beside the executable.
 */
#include <linux/neighbour.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "net/host_services.h"
#include "platform/linux/adapters.h"
#include "platform/linux/arp_probe.h"
#include "platform/linux/linux_host_services.h"
#include "platform/linux/net_helper_client.h"
#include "platform/linux/netlink.h"
#include "platform/linux/port_holders.h"
#include "platform/linux/system_error.h"
#include "platform/linux/tcp_connection.h"
#include "platform/linux/udp_socket.h"

namespace tarnwick::platform {

namespace {

// Carries a failed result's status over to a result of another type; meant only for results that
// failed.
template <typename T, typename U>
net::Result<T> Forward(const net::Result<U>& failed) {
  return net::Failure<T>(failed.status);
}

class LinuxHostServices final : public net::HostServices {
 public:
  // Without a helper path the process does the privileged work itself (root).
  explicit LinuxHostServices(const std::optional<std::string>& helperPath) {
    // With no path no helper object exists, and helper_.get() is null, which ProbeArp takes as
    // probing in-process.
    if (helperPath) helper_ = std::make_unique<NetHelperClient>(*helperPath);
  }

  // Linux has no socket library to start.
  net::Status StartSocketLibrary() override { return net::Status::Ok(); }
  void ReleaseSocketLibrary() override {}

  // Reads links, addresses and default gateways in turn and returns the first failing read's
  // status; these are three separate reads of the kernel's tables.
  net::Result<std::vector<net::AdapterInfo>> GetAdapters() override {
    const auto links = ReadLinks();
    if (!links) return Forward<std::vector<net::AdapterInfo>>(links);
    const auto addresses = ReadIpv4Addresses();
    if (!addresses) return Forward<std::vector<net::AdapterInfo>>(addresses);
    const auto gateways = ReadDefaultGateways();
    if (!gateways) return Forward<std::vector<net::AdapterInfo>>(gateways);
    return net::Success(BuildAdapters(links.value, addresses.value, gateways.value));
  }

  net::Result<std::vector<net::AddressRow>> GetAddressTable() override {
    const auto addresses = ReadIpv4Addresses();
    if (!addresses) return Forward<std::vector<net::AddressRow>>(addresses);
    std::vector<net::AddressRow> rows;
    rows.reserve(addresses.value.size());
    // The prefix length becomes a mask, for example 24 gives 255.255.255.0.
    for (const AddressRecord& a : addresses.value) rows.push_back({a.index, a.address, MaskFromPrefix(a.prefixLength)});
    return net::Success(std::move(rows));
  }

  net::Result<std::vector<net::ArpEntry>> GetArpTable() override {
    const auto neighbours = ReadIpv4Neighbours();
    if (!neighbours) return Forward<std::vector<net::ArpEntry>>(neighbours);
    std::vector<net::ArpEntry> entries;
    for (const NeighbourRecord& n : neighbours.value) {
      // As the kernel's own ARP listing: no unresolved entries, none of links without ARP.
      if (n.hardwareAddress.empty() || (n.state & (NUD_NOARP | NUD_INCOMPLETE | NUD_FAILED))) continue;
      net::ArpEntry entry;
      // A hardware address longer than the entry's buffer is cut to the buffer's size.
      entry.physicalAddressLength =
          static_cast<std::uint32_t>(std::min(n.hardwareAddress.size(), entry.physicalAddress.size()));
      std::copy_n(n.hardwareAddress.begin(), entry.physicalAddressLength, entry.physicalAddress.begin());
      entry.address = n.address;
      entries.push_back(entry);
    }
    // Ordered by address; stable_sort keeps the kernel's order among entries for the same address
    // on different links.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const net::ArpEntry& a, const net::ArpEntry& b) { return a.address < b.address; });
    return net::Success(std::move(entries));
  }

  net::Result<std::unique_ptr<net::UdpSocket>> CreateUdpSocket() override { return CreateLinuxUdpSocket(helper_.get()); }

  net::Result<std::unique_ptr<net::TcpConnection>> ConnectTcp(net::Ipv4Address address, std::uint16_t port,
                                                    std::chrono::milliseconds timeout) override {
    return ConnectLinuxTcp(address, port, timeout);
  }

  net::Result<net::ArpAnswer> ProbeArp(net::Ipv4Address destination, net::Ipv4Address source,
                             std::chrono::milliseconds timeout) override {
    return platform::ProbeArp(destination, source, timeout, helper_.get());
  }

  std::size_t MaxArpProbesAtOnce() const override {
    // With a helper its own limit on probes in flight applies; otherwise the interface default.
    return helper_ ? helper::kMaxProbesInFlight : net::kDefaultArpProbesAtOnce;
  }

  // Needs no right: the tables are open to every user, the processes behind
  // them as far as the user may see them.
  net::Result<std::vector<net::PortHolder>> FindUdpPortHolders(net::Ipv4Address address, std::uint16_t port) override {
    return platform::FindUdpPortHolders(address, port);
  }

  // EACCES on port 67: neither the helper nor this process had the right.
  net::PortRefusal PortRefusalMeaning() const override { return net::PortRefusal::kMissingRight; }

 private:
  std::unique_ptr<NetHelperClient> helper_;
};

}  // namespace

std::unique_ptr<net::HostServices> CreateLinuxHostServices(const std::optional<std::string>& helperPath) {
  return std::make_unique<LinuxHostServices>(helperPath);
}

}  // namespace tarnwick::platform

namespace tarnwick::net {

std::unique_ptr<HostServices> CreatePlatformHostServices() {
  // Effective uid 0 does the privileged work in-process and uses no helper.
  if (geteuid() == 0) return platform::CreateLinuxHostServices(std::nullopt);
  return platform::CreateLinuxHostServices(platform::HelperBesideExecutable());
}

}  // namespace tarnwick::net
