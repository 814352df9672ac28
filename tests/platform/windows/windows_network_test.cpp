// The Windows backend on a real link. scripts/test-windows runs this program
// under Wine inside a network namespace ("server", wineserver started there)
// joined by a veth pair to a "peer" namespace where a small BOOTP client runs,
// and says where through the environment. Without it every test here skips.

#include <winsock2.h>
#include <iphlpapi.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "net/host_services.h"
#include "net/nic_util.h"
#include "platform/windows/arp_probe.h"
#include "platform/windows/windows_host_services.h"
#include "settings/settings.h"

namespace tarnwick::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::optional<net::Ipv4Address> AddressFromEnv(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) return std::nullopt;
  return net::ParseIpv4(text);
}

std::array<std::uint8_t, 6> MacFromEnv(const char* name) {
  std::array<std::uint8_t, 6> mac{};
  const char* text = std::getenv(name);
  unsigned b[6] = {};
  if (text && std::sscanf(text, "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) == 6) {
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<std::uint8_t>(b[i]);
  }
  return mac;
}

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

class WindowsNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto server = AddressFromEnv("TARNWICK_WINE_SERVER");
    const auto peer = AddressFromEnv("TARNWICK_WINE_PEER");
    const auto absent = AddressFromEnv("TARNWICK_WINE_ABSENT");
    if (!server || !peer || !absent) GTEST_SKIP() << "needs the namespaces of scripts/test-windows";
    server_ = *server;
    peer_ = *peer;
    absent_ = *absent;
    peerMac_ = MacFromEnv("TARNWICK_WINE_PEER_MAC");
    host_ = CreateWindowsHostServices();
  }

  net::Ipv4Address server_, peer_, absent_;
  std::array<std::uint8_t, 6> peerMac_{};
  std::unique_ptr<net::HostServices> host_;
};

TEST_F(WindowsNetwork, AdaptersListTheNamespacesEthernetAdapterWithItsAddressAndMask) {
  const auto adapters = host_->GetAdapters();
  ASSERT_TRUE(adapters.ok()) << net::Describe(adapters.status);
  const auto found = std::find_if(adapters.value.begin(), adapters.value.end(),
                                  [&](const net::AdapterInfo& a) { return a.firstUnicast == server_; });
  ASSERT_NE(found, adapters.value.end()) << "no adapter holds " << net::Ipv4Text(server_);
  EXPECT_EQ(found->interfaceType, net::kInterfaceEthernet);
  EXPECT_EQ(found->operStatus, net::kOperUp);
  EXPECT_EQ(found->hardwareAddressLength, 6u);
  EXPECT_FALSE(found->friendlyName.empty());

  const auto rows = host_->GetAddressTable();
  ASSERT_TRUE(rows.ok()) << net::Describe(rows.status);
  const auto row = std::find_if(rows.value.begin(), rows.value.end(),
                                [&](const net::AddressRow& r) { return r.address == server_; });
  ASSERT_NE(row, rows.value.end());
  EXPECT_EQ(row->interfaceIndex, found->interfaceIndex);
  EXPECT_EQ(row->mask, net::Ipv4Address(255, 255, 255, 0));

  // The adapter list of the dialog and the CLI: the one usable adapter, by
  // "friendly name - description", with its mask.
  net::CNICUtil nics(*host_);
  nics.Refresh();
  std::vector<std::string> names;
  nics.GetAdapterNames(names);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], net::AdapterDisplayName(*found));
  EXPECT_EQ(nics.FindAdapter(names[0])->mask, net::Ipv4Address(255, 255, 255, 0));
}

// The settings file beside the program names an adapter for use although it
// is virtual; the backend reads it with every adapter list.
TEST_F(WindowsNetwork, SettingsFileNamesAnAdapterForUse) {
  const auto location =
      settings::ResolveSettingsLocation(settings::CurrentExecutablePath(), settings::HostSettingsEnvironment());
  ASSERT_FALSE(location.iniPath.empty());
  ASSERT_FALSE(std::filesystem::exists(location.iniPath)) << "a settings file is in the way: " << location.iniPath;
  const auto named = [&](const char* text) {
    if (text != nullptr) std::ofstream(location.iniPath) << text;
    const auto adapters = host_->GetAdapters();
    std::filesystem::remove(location.iniPath);
    EXPECT_TRUE(adapters.ok()) << net::Describe(adapters.status);
    const auto found = std::find_if(adapters.value.begin(), adapters.value.end(),
                                    [&](const net::AdapterInfo& a) { return a.firstUnicast == server_; });
    return found != adapters.value.end() && found->included;
  };
  const auto adapters = host_->GetAdapters();
  ASSERT_TRUE(adapters.ok()) << net::Describe(adapters.status);
  const auto ours = std::find_if(adapters.value.begin(), adapters.value.end(),
                                 [&](const net::AdapterInfo& a) { return a.firstUnicast == server_; });
  ASSERT_NE(ours, adapters.value.end());
  std::string upper = ours->friendlyName;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string wanted = "[ADAPTERS]\nINCLUDE=other; " + upper + " \n";
  EXPECT_TRUE(named(wanted.c_str())) << wanted;
  EXPECT_FALSE(named("[ADAPTERS]\nINCLUDE=other\n"));
  EXPECT_FALSE(named(nullptr));
}

// The peer broadcasts BOOTREQUESTs to port 67 until a broadcast reply on
// port 68 reaches it; then it says so with a datagram to our address. Windows
// delivers broadcasts to a socket bound to the adapter's address; Wine does
// the same by binding the wildcard address on that device.
TEST_F(WindowsNetwork, SocketOnTheAdapterAddressHearsABroadcastAndItsBroadcastReplyReachesTheClient) {
  auto socket = host_->CreateUdpSocket();
  ASSERT_TRUE(socket.ok()) << net::Describe(socket.status);
  ASSERT_TRUE(socket.value->Bind(server_, 67).ok());
  ASSERT_TRUE(socket.value->EnableBroadcast().ok());

  bool heardRequest = false;
  bool replyArrived = false;
  const auto deadline = Clock::now() + 30s;
  std::array<std::uint8_t, 600> buffer{};
  while (!replyArrived && Clock::now() < deadline) {
    const auto readable = socket.value->WaitReadable(100ms);
    ASSERT_TRUE(readable.ok()) << net::Describe(readable.status);
    if (!readable.value) continue;
    const auto n = socket.value->Receive(buffer);
    ASSERT_TRUE(n.ok()) << net::Describe(n.status);
    const std::string text(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n.value.size));
    if (text == "reply-received") {
      replyArrived = true;
      // Sent to our address from the peer's: no broadcast.
      EXPECT_EQ(n.value.arrival.source, peer_);
      EXPECT_EQ(n.value.arrival.destination, server_);
      EXPECT_FALSE(n.value.arrival.broadcast);
    } else if (n.value.size >= 236 && buffer[0] == 1 &&
               std::equal(peerMac_.begin(), peerMac_.end(), buffer.begin() + 28)) {
      heardRequest = true;
      EXPECT_EQ(n.value.arrival.sourcePort, 68);
      EXPECT_EQ(n.value.arrival.destination, net::Ipv4Address(255, 255, 255, 255));
      EXPECT_TRUE(n.value.arrival.broadcast);
      std::array<std::uint8_t, 300> reply{};
      std::copy_n(buffer.begin(), 236, reply.begin());
      reply[0] = 2;  // BOOTREPLY, same xid and chaddr
      ASSERT_TRUE(socket.value->SendTo(reply, net::Ipv4Address(255, 255, 255, 255), 68).ok());
    }
  }
  EXPECT_TRUE(heardRequest) << "no broadcast BOOTREQUEST from the peer arrived within 30 s";
  EXPECT_TRUE(replyArrived) << "the peer never reported our broadcast reply within 30 s";
}

TEST_F(WindowsNetwork, SecondSocketOnTheSamePortIsRefused) {
  auto first = host_->CreateUdpSocket();
  auto second = host_->CreateUdpSocket();
  ASSERT_TRUE(first.ok() && second.ok());
  ASSERT_TRUE(first.value->Bind(server_, 6767).ok());
  const net::Status again = second.value->Bind(server_, 6767);
  EXPECT_FALSE(again.ok());
  // Windows says WSAEADDRINUSE or, for an exclusive first socket, WSAEACCES.
  EXPECT_TRUE(again.kind == net::ErrorKind::kAddressInUse || again.kind == net::ErrorKind::kPermissionDenied)
      << net::Describe(again);
}

// The UDP table with owners and the process list name this very program as
// the holder of its own socket, once it listens there as a server does
// (Wine knows a socket's owner only from the Unix descriptor the Wine
// process holds, which it takes when it first uses the socket).
TEST_F(WindowsNetwork, TheHolderOfAPortIsThisProgramByNameAndProcess) {
  auto socket = host_->CreateUdpSocket();
  ASSERT_TRUE(socket.ok());
  ASSERT_TRUE(socket.value->Bind(server_, 6768).ok());
  ASSERT_TRUE(socket.value->EnableBroadcast().ok());
  const auto waited = socket.value->WaitReadable(1ms);
  ASSERT_TRUE(waited.ok()) << net::Describe(waited.status);
  const auto holders = host_->FindUdpPortHolders(server_, 6768);
  ASSERT_TRUE(holders.ok()) << net::Describe(holders.status);
  ASSERT_EQ(holders.value.size(), 1u);
  EXPECT_EQ(holders.value[0].processId, GetCurrentProcessId());
  EXPECT_EQ(holders.value[0].program, "windows_backend_tests.exe");
  const auto elsewhere = host_->FindUdpPortHolders(net::Ipv4Address(10, 9, 8, 7), 6768);
  ASSERT_TRUE(elsewhere.ok()) << net::Describe(elsewhere.status);
  // Wine binds the wildcard address on the device (see docs/windows.md), so
  // only Windows itself keeps an address of its own apart.
  if (!UnderWine()) {
    EXPECT_TRUE(elsewhere.value.empty());
  }
}

TEST_F(WindowsNetwork, ProbeFindsThePeerAndTheArpCacheThenListsIt) {
  const auto answer = host_->ProbeArp(peer_, server_, 3000ms);
  ASSERT_TRUE(answer.ok()) << net::Describe(answer.status);
  ASSERT_EQ(answer.value.length, 6u);
  EXPECT_TRUE(std::equal(peerMac_.begin(), peerMac_.end(), answer.value.hardwareAddress.begin()));

  const auto table = host_->GetArpTable();
  ASSERT_TRUE(table.ok()) << net::Describe(table.status);
  EXPECT_TRUE(std::is_sorted(table.value.begin(), table.value.end(),
                             [](const net::ArpEntry& a, const net::ArpEntry& b) { return a.address < b.address; }));
  const auto entry = std::find_if(table.value.begin(), table.value.end(),
                                  [&](const net::ArpEntry& e) { return e.address == peer_; });
  ASSERT_NE(entry, table.value.end()) << "the ARP cache does not list " << net::Ipv4Text(peer_);
  EXPECT_EQ(entry->physicalAddressLength, 6u);
  EXPECT_TRUE(std::equal(peerMac_.begin(), peerMac_.end(), entry->physicalAddress.begin()));
  for (const net::ArpEntry& e : table.value) {
    EXPECT_FALSE(std::all_of(e.physicalAddress.begin(), e.physicalAddress.begin() + e.physicalAddressLength,
                             [](std::uint8_t b) { return b == 0; }))
        << "an unresolved entry is listed: " << net::Ipv4Text(e.address);
  }
}

// "Nobody answered" is kTimedOut, as on Linux: the dialog's check whether an
// address is free takes that kind, and no other, as "free".
TEST_F(WindowsNetwork, ProbeOfAnAbsentAddressTimesOutWithinItsTime) {
  const auto start = Clock::now();
  const auto answer = host_->ProbeArp(absent_, server_, 1000ms);
  EXPECT_FALSE(answer.ok());
  EXPECT_EQ(answer.status.kind, net::ErrorKind::kTimedOut) << net::Describe(answer.status);
  // SendARP on Windows takes its own few seconds; the fallback keeps ours.
  EXPECT_LT(Clock::now() - start, 10s);

  // The fallback alone, at the dialog's short check time.
  const auto quick = platform::ProbeArpByNeighbourTable(absent_, server_, 300ms);
  EXPECT_EQ(quick.status.kind, net::ErrorKind::kTimedOut) << net::Describe(quick.status);
}

// Wine differs from Windows here: SendARP is a stub that answers
// ERROR_NOT_SUPPORTED and sends nothing, which is why the backend falls back.
TEST_F(WindowsNetwork, UnderWineSendArpIsAStubAndTheFallbackAnswers) {
  if (!UnderWine()) GTEST_SKIP() << "on Windows SendARP itself answers";
  ULONG mac[2] = {};
  ULONG length = 6;
  IPAddr destination = 0, source = 0;
  std::memcpy(&destination, peer_.octets().data(), 4);
  std::memcpy(&source, server_.octets().data(), 4);
  EXPECT_EQ(SendARP(destination, source, mac, &length), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  const auto answer = platform::ProbeArpByNeighbourTable(peer_, server_, 3000ms);
  ASSERT_TRUE(answer.ok()) << net::Describe(answer.status);
  EXPECT_TRUE(std::equal(peerMac_.begin(), peerMac_.end(), answer.value.hardwareAddress.begin()));
}

}  // namespace
}  // namespace tarnwick::platform
