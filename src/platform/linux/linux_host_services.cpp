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

namespace tarnwick::net {

namespace {

using namespace linux_host;

template <typename T, typename U>
Result<T> Forward(const Result<U>& failed) {
  return Failure<T>(failed.status);
}

class LinuxHostServices final : public HostServices {
 public:
  // Without a helper path the process does the privileged work itself (root).
  explicit LinuxHostServices(const std::optional<std::string>& helperPath) {
    if (helperPath) helper_ = std::make_unique<NetHelperClient>(*helperPath);
  }

  // Linux has no socket library to start.
  Status StartSocketLibrary() override { return Status::Ok(); }
  void ReleaseSocketLibrary() override {}

  Result<std::vector<AdapterInfo>> GetAdapters() override {
    const auto links = ReadLinks();
    if (!links) return Forward<std::vector<AdapterInfo>>(links);
    const auto addresses = ReadIpv4Addresses();
    if (!addresses) return Forward<std::vector<AdapterInfo>>(addresses);
    const auto gateways = ReadDefaultGateways();
    if (!gateways) return Forward<std::vector<AdapterInfo>>(gateways);
    return Success(BuildAdapters(links.value, addresses.value, gateways.value));
  }

  Result<std::vector<AddressRow>> GetAddressTable() override {
    const auto addresses = ReadIpv4Addresses();
    if (!addresses) return Forward<std::vector<AddressRow>>(addresses);
    std::vector<AddressRow> rows;
    rows.reserve(addresses.value.size());
    for (const AddressRecord& a : addresses.value) rows.push_back({a.index, a.address, MaskFromPrefix(a.prefixLength)});
    return Success(std::move(rows));
  }

  Result<std::vector<ArpEntry>> GetArpTable() override {
    const auto neighbours = ReadIpv4Neighbours();
    if (!neighbours) return Forward<std::vector<ArpEntry>>(neighbours);
    std::vector<ArpEntry> entries;
    for (const NeighbourRecord& n : neighbours.value) {
      // As the kernel's own ARP listing: no unresolved entries, none of links without ARP.
      if (n.hardwareAddress.empty() || (n.state & (NUD_NOARP | NUD_INCOMPLETE | NUD_FAILED))) continue;
      ArpEntry entry;
      entry.physicalAddressLength =
          static_cast<std::uint32_t>(std::min(n.hardwareAddress.size(), entry.physicalAddress.size()));
      std::copy_n(n.hardwareAddress.begin(), entry.physicalAddressLength, entry.physicalAddress.begin());
      entry.address = n.address;
      entries.push_back(entry);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ArpEntry& a, const ArpEntry& b) { return a.address < b.address; });
    return Success(std::move(entries));
  }

  Result<std::unique_ptr<UdpSocket>> CreateUdpSocket() override { return CreateLinuxUdpSocket(helper_.get()); }

  Result<std::unique_ptr<TcpConnection>> ConnectTcp(Ipv4Address address, std::uint16_t port,
                                                    std::chrono::milliseconds timeout) override {
    return ConnectLinuxTcp(address, port, timeout);
  }

  Result<ArpAnswer> ProbeArp(Ipv4Address destination, Ipv4Address source,
                             std::chrono::milliseconds timeout) override {
    return linux_host::ProbeArp(destination, source, timeout, helper_.get());
  }

  std::size_t MaxArpProbesAtOnce() const override {
    return helper_ ? helper::kMaxProbesInFlight : kDefaultArpProbesAtOnce;
  }

  // Needs no right: the tables are open to every user, the processes behind
  // them as far as the user may see them.
  Result<std::vector<PortHolder>> FindUdpPortHolders(Ipv4Address address, std::uint16_t port) override {
    return linux_host::FindUdpPortHolders(address, port);
  }

  // EACCES on port 67: neither the helper nor this process had the right.
  PortRefusal PortRefusalMeaning() const override { return PortRefusal::kMissingRight; }

 private:
  std::unique_ptr<NetHelperClient> helper_;
};

}  // namespace

std::unique_ptr<HostServices> CreateLinuxHostServices(const std::optional<std::string>& helperPath) {
  return std::make_unique<LinuxHostServices>(helperPath);
}

std::unique_ptr<HostServices> CreatePlatformHostServices() {
  if (geteuid() == 0) return CreateLinuxHostServices(std::nullopt);
  return CreateLinuxHostServices(HelperBesideExecutable());
}

}  // namespace tarnwick::net
