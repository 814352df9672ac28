#include "platform/windows/windows_host_services.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>

#include "net/adapter_rule.h"
#include "net/process_rights.h"
#include "platform/windows/adapters.h"
#include "platform/windows/arp_probe.h"
#include "platform/windows/port_holders.h"
#include "platform/windows/system_error.h"
#include "platform/windows/tcp_connection.h"
#include "platform/windows/udp_socket.h"
#include "settings/settings.h"

namespace tarnwick::net {

namespace {

using namespace windows_host;

constexpr WORD kWinsockVersion = MAKEWORD(2, 2);

class WindowsHostServices final : public HostServices {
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

  Status StartSocketLibrary() override {
    WSADATA data{};
    const int rc = WSAStartup(kWinsockVersion, &data);
    return rc == 0 ? Status::Ok() : WindowsStatus("WSAStartup", static_cast<unsigned long>(rc));
  }
  void ReleaseSocketLibrary() override { WSACleanup(); }

  Result<std::vector<AdapterInfo>> GetAdapters() override {
    auto adapters = ReadAdapters();
    // Windows has no administrator's alias to name a virtual adapter for
    // use: the settings file does, read anew with every list.
    if (adapters) MarkIncluded(adapters.value, settings::LoadIncludedAdapters(settingsPath_, settings::HostSettingsFiles()));
    return adapters;
  }
  Result<std::vector<AddressRow>> GetAddressTable() override { return ReadAddressTable(); }

  Result<std::vector<ArpEntry>> GetArpTable() override {
    const auto rows = ReadNeighbours();
    if (!rows) return Failure<std::vector<ArpEntry>>(rows.status);
    std::vector<ArpEntry> entries;
    for (const NeighbourRow& row : rows.value) {
      if (IsResolved(row)) entries.push_back(row.entry);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ArpEntry& a, const ArpEntry& b) { return a.address < b.address; });
    return Success(std::move(entries));
  }

  Result<std::unique_ptr<UdpSocket>> CreateUdpSocket() override { return CreateWinsockUdpSocket(); }

  Result<std::unique_ptr<TcpConnection>> ConnectTcp(Ipv4Address address, std::uint16_t port,
                                                    std::chrono::milliseconds timeout) override {
    return ConnectWinsockTcp(address, port, timeout);
  }

  Result<ArpAnswer> ProbeArp(Ipv4Address destination, Ipv4Address source,
                             std::chrono::milliseconds timeout) override {
    return windows_host::ProbeArp(destination, source, timeout);
  }

  Result<std::vector<PortHolder>> FindUdpPortHolders(Ipv4Address address, std::uint16_t port) override {
    return windows_host::FindUdpPortHolders(address, port);
  }

  // Binding port 67 needs no right on Windows: WSAEACCES says that another
  // socket holds it exclusively (Internet Connection Sharing's, say).
  PortRefusal PortRefusalMeaning() const override { return PortRefusal::kHeldExclusively; }

 private:
  std::filesystem::path settingsPath_;
  bool ownStart_ = false;
};

}  // namespace

std::unique_ptr<HostServices> CreateWindowsHostServices() { return std::make_unique<WindowsHostServices>(); }

std::unique_ptr<HostServices> CreatePlatformHostServices() { return CreateWindowsHostServices(); }

// A Windows process starts with the user's rights and gains none from its
// file; there is nothing to give up.
void DropProcessRights() {}

}  // namespace tarnwick::net
