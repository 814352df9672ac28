#include "platform/windows/windows_host_services.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>

#include "net/adapter_rule.h"
#include "net/host_files.h"
#include "net/process_rights.h"
#include "platform/windows/adapters.h"
#include "platform/windows/arp_probe.h"
#include "platform/windows/port_holders.h"
#include "platform/windows/system_error.h"
#include "platform/windows/tcp_connection.h"
#include "platform/windows/udp_socket.h"
#include "settings/settings.h"

namespace tarnwick::platform {

namespace {

constexpr WORD kWinsockVersion = MAKEWORD(2, 2);

class WindowsHostServices final : public net::HostServices {
 public:
  // The backend's own reference on Winsock, for the sockets of the command
  // line program and of the ARP fallback; Winsock counts its starts, so the
  // dialog's start and release stay the dialog's.
  WindowsHostServices()
      // The dialog's settings file: beside the program, or the user's own.
      : settingsPath_(settings::ResolveSettingsLocation(settings::CurrentExecutablePath(),
                                                        settings::HostSettingsEnvironment())
                          .iniPath) {
    WSADATA data{};
    ownStart_ = WSAStartup(kWinsockVersion, &data) == 0;
  }
  ~WindowsHostServices() override {
    if (ownStart_) WSACleanup();
  }
  WindowsHostServices(const WindowsHostServices&) = delete;
  WindowsHostServices& operator=(const WindowsHostServices&) = delete;

  net::Status StartSocketLibrary() override {
    WSADATA data{};
    const int rc = WSAStartup(kWinsockVersion, &data);
    return rc == 0 ? net::Status::Ok() : WindowsStatus("WSAStartup", static_cast<unsigned long>(rc));
  }
  void ReleaseSocketLibrary() override { WSACleanup(); }

  net::Result<std::vector<net::AdapterInfo>> GetAdapters() override {
    auto adapters = ReadAdapters();
    // Windows has no administrator's alias to name a virtual adapter for
    // use: the settings file does, read anew with every list.
    if (adapters) {
      net::MarkIncluded(adapters.value, settings::LoadIncludedAdapters(settingsPath_, net::PlatformHostFiles()));
    }
    return adapters;
  }
  net::Result<std::vector<net::AddressRow>> GetAddressTable() override { return ReadAddressTable(); }

  net::Result<std::vector<net::ArpEntry>> GetArpTable() override {
    const auto rows = ReadNeighbours();
    if (!rows) return net::Failure<std::vector<net::ArpEntry>>(rows.status);
    std::vector<net::ArpEntry> entries;
    for (const NeighbourRow& row : rows.value) {
      if (IsResolved(row)) entries.push_back(row.entry);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const net::ArpEntry& a, const net::ArpEntry& b) { return a.address < b.address; });
    return net::Success(std::move(entries));
  }

  net::Result<std::unique_ptr<net::UdpSocket>> CreateUdpSocket() override { return CreateWinsockUdpSocket(); }

  net::Result<std::unique_ptr<net::TcpConnection>> ConnectTcp(net::Ipv4Address address, std::uint16_t port,
                                                    std::chrono::milliseconds timeout) override {
    return ConnectWinsockTcp(address, port, timeout);
  }

  net::Result<net::ArpAnswer> ProbeArp(net::Ipv4Address destination, net::Ipv4Address source,
                             std::chrono::milliseconds timeout) override {
    return platform::ProbeArp(destination, source, timeout);
  }

  net::Result<std::vector<net::PortHolder>> FindUdpPortHolders(net::Ipv4Address address, std::uint16_t port) override {
    return platform::FindUdpPortHolders(address, port);
  }

  // Binding port 67 needs no right on Windows: WSAEACCES says that another
  // socket holds it exclusively (Internet Connection Sharing's, say).
  net::PortRefusal PortRefusalMeaning() const override { return net::PortRefusal::kHeldExclusively; }

 private:
  std::filesystem::path settingsPath_;
  bool ownStart_ = false;
};

}  // namespace

std::unique_ptr<net::HostServices> CreateWindowsHostServices() { return std::make_unique<WindowsHostServices>(); }

}  // namespace tarnwick::platform

namespace tarnwick::net {

std::unique_ptr<HostServices> CreatePlatformHostServices() { return platform::CreateWindowsHostServices(); }

// A Windows process starts with the user's rights and gains none from its
// file; there is nothing to give up.
void DropProcessRights() {}

}  // namespace tarnwick::net
