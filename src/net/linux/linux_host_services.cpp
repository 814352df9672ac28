/*
 * A Linux HostServices in which starting and releasing the socket library do nothing and succeed,
 * while every adapter, address, neighbour, socket and ARP query fails with ENOSYS.
 */
#include <cerrno>

#include "net/host_services.h"

namespace tarnwick::net {

namespace {

class LinuxHostServices final : public HostServices {
 public:
  Status StartSocketLibrary() override { return Status::Ok(); }
  void ReleaseSocketLibrary() override {}
  Result<std::vector<AdapterInfo>> GetAdapters() override { return Failure<std::vector<AdapterInfo>>("adapters", ENOSYS); }
  Result<std::vector<AddressRow>> GetAddressTable() override { return Failure<std::vector<AddressRow>>("addresses", ENOSYS); }
  Result<std::vector<ArpEntry>> GetArpTable() override { return Failure<std::vector<ArpEntry>>("neighbours", ENOSYS); }
  Result<std::unique_ptr<UdpSocket>> CreateUdpSocket() override { return Failure<std::unique_ptr<UdpSocket>>("socket", ENOSYS); }
  Result<ArpAnswer> SendArp(Ipv4Address, Ipv4Address) override { return Failure<ArpAnswer>("arp", ENOSYS); }
};

}  // namespace

// Each call makes a new, separately owned instance.
std::unique_ptr<HostServices> CreatePlatformHostServices() { return std::make_unique<LinuxHostServices>(); }

}  // namespace tarnwick::net
