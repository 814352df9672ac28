// The Linux backend against real links: every test builds its own network
// namespaces and veth pairs, and runs the backend on a thread inside them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/capability.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include "net/host_services.h"
#include "net/nic_util.h"
#include "support/netns.h"
#include "support/poll.h"

namespace tarnwick::platform {
namespace {

using namespace std::chrono_literals;
using testing::CommandResult;
using testing::NetNamespace;
using testing::NetnsPair;
using testing::PollUntil;
using testing::VethLink;

using Mac = std::array<std::uint8_t, 6>;

constexpr net::Ipv4Address kServer(192, 168, 77, 1);
constexpr net::Ipv4Address kClient(192, 168, 77, 2);

// Reads the link's MAC from sysfs inside the given namespace. sscanf fills unsigned ints because
// %x needs them, and each one is then narrowed to a byte; bytes it fails to parse stay zero after
// the test is marked failed.
Mac LinkMac(const NetNamespace& ns, const std::string& link) {
  const CommandResult r = ns.Exec("cat /sys/class/net/" + link + "/address");
  Mac mac{};
  unsigned b[6] = {};
  EXPECT_EQ(std::sscanf(r.output.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]), 6)
      << r.output;
  for (int i = 0; i < 6; ++i) mac[i] = static_cast<std::uint8_t>(b[i]);
  return mac;
}

Mac MacOf(const net::ArpAnswer& answer) {
  Mac mac{};
  // Copies six bytes whatever the answer's length says; callers check the length on its own.
  std::copy_n(answer.hardwareAddress.begin(), 6, mac.begin());
  return mac;
}

// Exact match on friendlyName, first hit wins. The pointer goes into `adapters` and is valid only
// while that vector lives.
const net::AdapterInfo* FindByName(const std::vector<net::AdapterInfo>& adapters, const std::string& name) {
  const auto found = std::find_if(adapters.begin(), adapters.end(),
                                  [&](const net::AdapterInfo& a) { return a.friendlyName == name; });
  return found == adapters.end() ? nullptr : &*found;
}

// Waits until the link reports operational state up, as the kernel sets it
// shortly after both ends of a veth pair are up.
void WaitForOperUp(net::HostServices& host, const std::string& link) {
  EXPECT_TRUE(PollUntil([&] {
    const auto adapters = host.GetAdapters();
    // A failing GetAdapters counts as "not up yet", so a passing error just leads to another poll
    // rather than a failure.
    const net::AdapterInfo* a = adapters.ok() ? FindByName(adapters.value, link) : nullptr;
    return a && a->operStatus == net::kOperUp;
  }, 3s)) << link << " never came up";
}

// Changes one capability of the calling thread only.
void SetOwnCapability(cap_value_t capability, bool effective, bool permitted) {
  // A Linux thread cannot raise a capability again after dropping it from its permitted set, so
  // clearing `permitted` is one-way for this thread.
  cap_t caps = cap_get_proc();
  ASSERT_NE(caps, nullptr);
  cap_set_flag(caps, CAP_EFFECTIVE, 1, &capability, effective ? CAP_SET : CAP_CLEAR);
  cap_set_flag(caps, CAP_PERMITTED, 1, &capability, permitted ? CAP_SET : CAP_CLEAR);
  ASSERT_EQ(cap_set_proc(caps), 0) << std::strerror(errno);
  cap_free(caps);
}

bool OwnCapabilityEffective(cap_value_t capability) {
  cap_t caps = cap_get_proc();
  // Starts as CAP_CLEAR so that a failed query reads as "not effective".
  cap_flag_value_t value = CAP_CLEAR;
  cap_get_flag(caps, capability, CAP_EFFECTIVE, &value);
  cap_free(caps);
  return value == CAP_SET;
}

// A BOOTP client's socket: on the device, wildcard address, port 68.
class ClientSocket {
 public:
  explicit ClientSocket(const std::string& link) : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    const int on = 1;
    EXPECT_EQ(setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on), 0);
    EXPECT_EQ(setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, link.c_str(), static_cast<socklen_t>(link.size())), 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(68);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any), 0) << std::strerror(errno);
  }
  ~ClientSocket() { close(fd_); }

  // The limited broadcast, always to the server port 67.
  void Broadcast(const std::vector<std::uint8_t>& data) { SendTo(data, net::Ipv4Address(255, 255, 255, 255)); }
  void SendTo(const std::vector<std::uint8_t>& data, net::Ipv4Address address) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(67);
    // HostOrder gives the address in host byte order, and htonl turns it into the network order
    // that sockaddr_in needs.
    to.sin_addr.s_addr = htonl(address.HostOrder());
    EXPECT_EQ(sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(data.size()))
        << std::strerror(errno);
  }
  // One datagram and its sender, waiting at most `timeout`.
  bool Receive(std::vector<std::uint8_t>& data, sockaddr_in& from, std::chrono::milliseconds timeout) {
    // The kernel refuses tv_usec of a second or more (EDOM), and a refused
    // time-out would leave recvfrom blocking for good.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(timeout);
    // Example: 2500 ms floors to 2 s, and the remaining 500 ms becomes tv_usec 500000.
    const timeval tv{static_cast<time_t>(seconds.count()),
                     static_cast<suseconds_t>(std::chrono::microseconds(timeout - seconds).count())};
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
      ADD_FAILURE() << "SO_RCVTIMEO: " << std::strerror(errno);
      return false;
    }
    // 1500 bytes is the largest datagram taken in. recvfrom truncates anything longer.
    data.assign(1500, 0);
    socklen_t length = sizeof from;
    const ssize_t n = recvfrom(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    // A timeout shows up as n < 0 (EAGAIN), and so does any other error; both read as "nothing
    // received".
    if (n < 0) return false;
    data.resize(static_cast<std::size_t>(n));
    return true;
  }

 private:
  int fd_;
};

// Returns null only when creation fails. A failed Bind is recorded as a test failure, but the
// unbound socket is still returned.
std::unique_ptr<net::UdpSocket> BoundSocket(net::HostServices& host, net::Ipv4Address address, std::uint16_t port) {
  auto created = host.CreateUdpSocket();
  EXPECT_TRUE(created.ok()) << net::Describe(created.status);
  if (!created.ok()) return nullptr;
  const net::Status bound = created.value->Bind(address, port);
  EXPECT_TRUE(bound.ok()) << net::Describe(bound);
  return std::move(created.value);
}

class LinuxHostServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The namespaces are built only after the root check, because creating them needs root. A
    // skipped test therefore never dereferences net_.
    if (!testing::IsRoot()) GTEST_SKIP() << testing::kNeedsRootMessage;
    net_ = std::make_unique<NetnsPair>();
  }
  NetnsPair& net() { return *net_; }

 private:
  std::unique_ptr<NetnsPair> net_;
};

// --- adapters and tables

TEST_F(LinuxHostServicesTest, AdapterWithAliasIsListedWithItsAddressMaskAndGateway) {
  auto& n = net();
  n.server.SetAlias(n.serverLink, "Tarnwick Test Adapter");
  n.server.AddAddress(n.serverLink, "192.168.77.1/24");
  // Two default routes through the link: the lower metric gives the gateway.
  n.server.Ip("route add default via 192.168.77.253 dev " + n.serverLink + " metric 200");
  // This route is added second but has the lower metric, and the test expects its gateway: the
  // order of adding does not decide.
  n.server.Ip("route add default via 192.168.77.254 dev " + n.serverLink + " metric 100");
  // Sockets and kernel queries are made inside Run, because a socket belongs to the namespace of
  // the thread that created it.
  n.server.Run([&] {
    auto host = net::CreatePlatformHostServices();
    WaitForOperUp(*host, n.serverLink);
    const auto adapters = host->GetAdapters();
    ASSERT_TRUE(adapters.ok()) << adapters.status.operation;
    const net::AdapterInfo* a = FindByName(adapters.value, n.serverLink);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->interfaceType, net::kInterfaceEthernet);
    EXPECT_EQ(a->operStatus, net::kOperUp);
    EXPECT_EQ(a->hardwareAddressLength, 6u);
    EXPECT_EQ(a->description, "Tarnwick Test Adapter");
    EXPECT_EQ(a->firstUnicast, kServer);
    EXPECT_EQ(a->firstGateway, net::Ipv4Address(192, 168, 77, 254));
    // Every new namespace has its own lo, and the adapter list includes it.
    const net::AdapterInfo* lo = FindByName(adapters.value, "lo");
    ASSERT_NE(lo, nullptr);
    EXPECT_EQ(lo->interfaceType, net::kInterfaceLoopback);

    net::CNICUtil nics(*host);
    // Refresh has to run before any query. The list built here keeps only the aliased, up link.
    nics.Refresh();
    const std::string name = n.serverLink + " - Tarnwick Test Adapter";
    std::vector<std::string> names;
    nics.GetAdapterNames(names);
    // Exactly one name: lo is not among the NICs even though GetAdapters listed it.
    EXPECT_EQ(names, std::vector<std::string>{name});
    const net::NicInfo* info = nics.FindAdapter(name);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->interfaceIndex, a->interfaceIndex);
    EXPECT_EQ(info->address, net::Ipv4Address(192, 168, 77, 1));
    EXPECT_EQ(info->mask, net::Ipv4Address(255, 255, 255, 0));
    EXPECT_EQ(info->gateway, net::Ipv4Address(192, 168, 77, 254));
  });
}

TEST_F(LinuxHostServicesTest, GatewayIsOfTheMainTableAndTheFirstOfSeveralNextHops) {
  auto& n = net();
  n.server.SetAlias(n.serverLink, "Tarnwick Test Adapter");
  n.server.AddAddress(n.serverLink, "192.168.77.1/24");
  // A default route of another table (a number above 255, which only RTA_TABLE
  // holds) with the lowest metric is not the adapter's gateway; the main
  // table's route with two next hops gives the first of them.
  n.server.Ip("route add default via 192.168.77.250 dev " + n.serverLink + " table 1000 metric 10");
  // A multipath route. The expected gateway is 252, the first next hop, even though 251 is the
  // lower number, so the choice follows the order of the next hops.
  n.server.Ip("route add default metric 100 nexthop via 192.168.77.252 dev " + n.serverLink +
              " nexthop via 192.168.77.251 dev " + n.serverLink);
  n.server.Run([&] {
    auto host = net::CreatePlatformHostServices();
    WaitForOperUp(*host, n.serverLink);
    const auto adapters = host->GetAdapters();
    ASSERT_TRUE(adapters.ok()) << adapters.status.operation;
    const net::AdapterInfo* a = FindByName(adapters.value, n.serverLink);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->firstGateway, net::Ipv4Address(192, 168, 77, 252));
  });
}

TEST_F(LinuxHostServicesTest, SoftwareLinkWithoutAliasIsVirtualAndLeftOut) {
  auto& n = net();
  n.server.AddAddress(n.serverLink, "192.168.77.1/24");
  n.server.Run([&] {
    auto host = net::CreatePlatformHostServices();
    WaitForOperUp(*host, n.serverLink);
    const auto adapters = host->GetAdapters();
    ASSERT_TRUE(adapters.ok());
    const net::AdapterInfo* a = FindByName(adapters.value, n.serverLink);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->description.rfind("Virtual", 0), 0u) << a->description;
    // A veth has ARP type Ether, so the type stays Ethernet while the description marks it as
    // virtual.
    EXPECT_EQ(a->interfaceType, net::kInterfaceEthernet);
    net::CNICUtil nics(*host);
    nics.Refresh();
    // Up and addressed, but without an alias a virtual link is not offered as a NIC.
    EXPECT_TRUE(nics.empty());
  });
}

TEST_F(LinuxHostServicesTest, DownLinkIsLeftOut) {
  auto& n = net();
  n.server.SetAlias(n.serverLink, "Tarnwick Test Adapter");
  n.server.AddAddress(n.serverLink, "192.168.77.1/24");
  n.client.SetDown(n.clientLink);  // no carrier on the server's end
  n.server.Run([&] {
    auto host = net::CreatePlatformHostServices();
    // The kernel notices the lost carrier a moment later.
    EXPECT_TRUE(PollUntil([&] {
      const auto adapters = host->GetAdapters();
      const net::AdapterInfo* a = adapters.ok() ? FindByName(adapters.value, n.serverLink) : nullptr;
      return a && a->operStatus == net::kOperDown;
    }, 3s));
    net::CNICUtil nics(*host);
    nics.Refresh();
    // Down links are left out even when they have an alias and an address.
    EXPECT_TRUE(nics.empty());
  });
}

TEST_F(LinuxHostServicesTest, SecondAddressOnTheLinkGivesNeitherTheMaskNorTheAddress) {
  auto& n = net();
  n.server.SetAlias(n.serverLink, "Tarnwick Test Adapter");
  n.server.AddAddress(n.serverLink, "192.168.77.1/24");
  n.server.AddAddress(n.serverLink, "10.9.0.1/16");
  n.server.Run([&] {
    auto host = net::CreatePlatformHostServices();
    WaitForOperUp(*host, n.serverLink);
    const auto table = host->GetAddressTable();
    ASSERT_TRUE(table.ok());
    const auto adapters = host->GetAdapters();
    const net::AdapterInfo* a = FindByName(adapters.value, n.serverLink);
    ASSERT_NE(a, nullptr);
    std::vector<net::AddressRow> rows;
    std::copy_if(table.value.begin(), table.value.end(), std::back_inserter(rows),
                 [&](const net::AddressRow& r) { return r.interfaceIndex == a->interfaceIndex; });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].address, kServer);
    EXPECT_EQ(rows[0].mask, net::Ipv4Address(255, 255, 255, 0));
    EXPECT_EQ(rows[1].address, net::Ipv4Address(10, 9, 0, 1));
    EXPECT_EQ(rows[1].mask, net::Ipv4Address(255, 255, 0, 0));

    net::CNICUtil nics(*host);
    nics.Refresh();
    const net::NicInfo* info = nics.FindAdapter(n.serverLink + " - Tarnwick Test Adapter");
    ASSERT_NE(info, nullptr);
    // The NIC takes the first address and pairs it with that address's own /24 mask, not with the
    // second address's /16.
    EXPECT_EQ(info->address, net::Ipv4Address(192, 168, 77, 1));
    EXPECT_EQ(info->mask, net::Ipv4Address(255, 255, 255, 0)) << "the mask of the adapter's own address";
  });
}

TEST_F(LinuxHostServicesTest, ArpCacheHoldsResolvedNeighboursSortedByAddress) {
  auto& n = net();
  n.server.AddAddress(n.serverLink, "192.168.77.1/24");
  n.client.AddAddress(n.clientLink, "192.168.77.2/24");
  // Permanent entries are present without any traffic. They are added in the order 200 then 3,
  // which lets the sort below be seen.
  n.server.Ip("neigh add 192.168.77.200 lladdr 02:00:00:00:00:c8 dev " + n.serverLink + " nud permanent");
  n.server.Ip("neigh add 192.168.77.3 lladdr 02:00:00:00:00:03 dev " + n.serverLink + " nud permanent");
  const Mac clientMac = LinkMac(n.client, n.clientLink);
  n.server.Run([&] {
    auto host = net::CreatePlatformHostServices();
    WaitForOperUp(*host, n.serverLink);
    // Any datagram to the client makes the kernel resolve it.
    auto socket = host->CreateUdpSocket();
    ASSERT_TRUE(socket.ok());
    const std::uint8_t byte = 0;
    ASSERT_TRUE(socket.value->SendTo({&byte, 1}, kClient, 9).ok());

    std::vector<net::ArpEntry> entries;
    ASSERT_TRUE(PollUntil([&] {
      const auto table = host->GetArpTable();
      // Keeping the table from the poll that succeeded means the asserts below check the same
      // snapshot that satisfied the predicate.
      entries = table.value;
      return table.ok() && std::any_of(entries.begin(), entries.end(),
                                       [](const net::ArpEntry& e) { return e.address == kClient; });
    }, 3s)) << "the kernel never resolved the client";
    // Three entries: the client plus the two permanent ones. The sort is numeric by address, .2 <
    // .3 < .200, not the order they were added.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].address, kClient);
    EXPECT_EQ(entries[0].physicalAddressLength, 6u);
    EXPECT_TRUE(std::equal(clientMac.begin(), clientMac.end(), entries[0].physicalAddress.begin()));
    EXPECT_EQ(entries[1].address, net::Ipv4Address(192, 168, 77, 3));
    EXPECT_EQ(entries[2].address, net::Ipv4Address(192, 168, 77, 200));
    // 0xc8 is the last byte of the lladdr given for .200 above.
    EXPECT_EQ(entries[2].physicalAddress[5], 0xc8);
  });
}

// --- the UDP socket

// The server namespace with a second link (to a third namespace), so that
// "this device and no other" can be seen.
class TwoLinkTest : public LinuxHostServicesTest {
 protected:
  void SetUp() override {
    LinuxHostServicesTest::SetUp();
    // Without root the base class has already skipped, so no extra namespace is built.
    if (IsSkipped()) return;
    other_ = std::make_unique<NetNamespace>("oth");
    otherLink_ = std::make_unique<VethLink>(net().server, *other_);
    net().server.AddAddress(net().serverLink, "192.168.77.1/24");
    net().server.AddAddress(otherLink_->nameA, "192.168.88.1/24");
  }
  // nameA is the server's end of the second link and nameB is the third namespace's end.
  const std::string& serverOtherLink() const { return otherLink_->nameA; }
  NetNamespace& other() { return *other_; }
  const std::string& otherLink() const { return otherLink_->nameB; }

 private:
  std::unique_ptr<NetNamespace> other_;
  std::unique_ptr<VethLink> otherLink_;
};

TEST_F(TwoLinkTest, DeviceBoundSocketHearsBroadcastsOfItsLinkOnly) {
  auto& n = net();
  // The host object is made outside Run, but every socket it opens is made inside the server's
  // Run. That places the sockets in the server namespace, while the later waits and receives on
  // this thread still use them.
  auto host = net::CreatePlatformHostServices();
  std::unique_ptr<net::UdpSocket> onClientLink, onOtherLink;
  n.server.Run([&] {
    WaitForOperUp(*host, n.serverLink);
    onClientLink = BoundSocket(*host, kServer, 67);
    // Both sockets take port 67 on different addresses. Only the one on the client's link may hear
    // a broadcast from that link.
    onOtherLink = BoundSocket(*host, net::Ipv4Address(192, 168, 88, 1), 67);
  });
  ASSERT_TRUE(onClientLink && onOtherLink);

  // The opening bytes of a BOOTP header: op 1, htype 1, hlen 6, hops 0, then a transaction id.
  const std::vector<std::uint8_t> request = {1, 1, 6, 0, 0x12, 0x34, 0x56, 0x78};
  n.client.Run([&] { ClientSocket(n.clientLink).Broadcast(request); });  // from 0.0.0.0:68, no address

  const auto readable = onClientLink->WaitReadable(2s);
  ASSERT_TRUE(readable.ok());
  ASSERT_TRUE(readable.value);
  std::array<std::uint8_t, 1500> buffer{};
  const auto received = onClientLink->Receive(buffer);
  ASSERT_TRUE(received.ok());
  EXPECT_EQ(received.value.size, request.size());
  EXPECT_TRUE(std::equal(request.begin(), request.end(), buffer.begin()));

  // A short wait is enough here, because the broadcast has already arrived at the other socket.
  const auto otherReadable = onOtherLink->WaitReadable(200ms);
  ASSERT_TRUE(otherReadable.ok());
  EXPECT_FALSE(otherReadable.value);
  EXPECT_EQ(onOtherLink->Receive(buffer).status.kind, net::ErrorKind::kWouldBlock);  // never blocks
}

// Who sent a datagram, and whether to all or to us: the relay and ciaddr
// rules of the answers rest on it.
TEST_F(TwoLinkTest, ReceiveSaysWhoSentADatagramAndWhetherItWasABroadcast) {
  auto& n = net();
  n.client.AddAddress(n.clientLink, "192.168.77.9/24");
  auto host = net::CreatePlatformHostServices();
  std::unique_ptr<net::UdpSocket> socket;
  n.server.Run([&] {
    WaitForOperUp(*host, n.serverLink);
    socket = BoundSocket(*host, kServer, 67);
  });
  ASSERT_TRUE(socket);

  struct Case {
    const char* label;
    net::Ipv4Address to;
    net::Arrival expected;
  };
  const net::Ipv4Address client(192, 168, 77, 9);
  // Each expected arrival holds the sender's address and port, the destination the datagram was
  // sent to, and whether that destination was a broadcast.
  for (const Case& c : {Case{"limited broadcast", {255, 255, 255, 255}, {client, 68, {255, 255, 255, 255}, true}},
                        Case{"subnet broadcast", {192, 168, 77, 255}, {client, 68, {192, 168, 77, 255}, true}},
                        Case{"to the server", kServer, {client, 68, kServer, false}}}) {
    SCOPED_TRACE(c.label);
    // A fresh ClientSocket for each case is closed when the lambda ends, which frees port 68 for
    // the next case.
    n.client.Run([&] { ClientSocket(n.clientLink).SendTo({1, 1, 6, 0}, c.to); });
    const auto readable = socket->WaitReadable(2s);
    ASSERT_TRUE(readable.ok() && readable.value);
    std::array<std::uint8_t, 1500> buffer{};
    const auto received = socket->Receive(buffer);
    ASSERT_TRUE(received.ok()) << net::Describe(received.status);
    EXPECT_EQ(received.value.size, 4u);
    EXPECT_EQ(received.value.arrival, c.expected);
  }
}

TEST_F(TwoLinkTest, BootRequestFilterDropsJunkBeforeItIsQueued) {
  auto& n = net();
  auto host = net::CreatePlatformHostServices();
  std::unique_ptr<net::UdpSocket> socket;
  n.server.Run([&] {
    WaitForOperUp(*host, n.serverLink);
    socket = BoundSocket(*host, kServer, 67);
  });
  ASSERT_TRUE(socket);
  // The filter is installed after the bind and before anything is sent, so no datagram is queued
  // ahead of it.
  ASSERT_TRUE(socket->FilterBootRequests().ok());

  auto frame = [](std::uint8_t op, std::size_t size) {
    std::vector<std::uint8_t> d(size, 0);
    if (size > 0) d[0] = op;
    return d;
  };
  // The junk: an empty datagram, one byte, 235 bytes (one short of the 236-byte header), a
  // 300-byte reply with op 2, and op 0xff. The only thing that should pass is op 1 with at least
  // 236 bytes.
  const std::vector<std::vector<std::uint8_t>> junk{
      {}, frame(1, 1), frame(1, 235), frame(2, 300), frame(0xff, 548)};
  const auto request = frame(1, 236);  // the fixed header alone is enough
  n.client.Run([&] {
    ClientSocket sender(n.clientLink);
    // All junk is sent before the request. If any of it passed, it would be queued first and the
    // size check below would catch it.
    for (const auto& d : junk) sender.Broadcast(d);
    sender.Broadcast(request);
  });

  std::array<std::uint8_t, 1500> buffer{};
  const auto readable = socket->WaitReadable(2s);
  ASSERT_TRUE(readable.ok());
  ASSERT_TRUE(readable.value) << "the request was dropped too";
  const auto received = socket->Receive(buffer);
  ASSERT_TRUE(received.ok());
  EXPECT_EQ(received.value.size, request.size()) << "junk came first: the filter let it through";
  const auto more = socket->WaitReadable(200ms);
  ASSERT_TRUE(more.ok());
  EXPECT_FALSE(more.value) << "more than the request was queued";
}

TEST_F(TwoLinkTest, BroadcastReplyLeavesByTheBoundDeviceWithTheServerAddress) {
  auto& n = net();
  // A default route through the other link: an unbound broadcast would leave there.
  n.server.Ip("route add default via 192.168.88.254 dev " + serverOtherLink());
  auto host = net::CreatePlatformHostServices();
  std::unique_ptr<net::UdpSocket> server;
  n.server.Run([&] {
    WaitForOperUp(*host, n.serverLink);
    server = BoundSocket(*host, kServer, 67);
  });
  ASSERT_TRUE(server);
  const std::vector<std::uint8_t> reply(300, 2);

  // Without the broadcast option the kernel refuses, and says why.
  const net::Status refused = server->SendTo(reply, net::Ipv4Address(255, 255, 255, 255), 68);
  EXPECT_EQ(refused.kind, net::ErrorKind::kPermissionDenied);
  EXPECT_EQ(refused.systemCode, EACCES);

  // From here on, broadcasts from this socket are allowed.
  ASSERT_TRUE(server->EnableBroadcast().ok());
  n.client.Run([&] {
    ClientSocket client(n.clientLink);
    // The send happens after the client socket is bound, so the reply cannot arrive before anyone
    // is listening.
    ASSERT_TRUE(server->SendTo(reply, net::Ipv4Address(255, 255, 255, 255), 68).ok());
    std::vector<std::uint8_t> data;
    sockaddr_in from{};
    ASSERT_TRUE(client.Receive(data, from, 2s)) << "no reply reached the client";
    EXPECT_EQ(data, reply);
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), kServer.HostOrder());
    EXPECT_EQ(ntohs(from.sin_port), 67);
  });
  other().Run([&] {
    ClientSocket elsewhere(otherLink());
    std::vector<std::uint8_t> data;
    sockaddr_in from{};
    // The third namespace hears nothing, so the reply did not follow the default route out of the
    // other link.
    EXPECT_FALSE(elsewhere.Receive(data, from, 200ms));
  });
}

TEST_F(TwoLinkTest, WildcardBindHearsEveryLink) {
  auto& n = net();
  auto host = net::CreatePlatformHostServices();
  std::unique_ptr<net::UdpSocket> server;
  // The default-constructed address, which the test name treats as the wildcard, with no device
  // tied to the socket.
  n.server.Run([&] { server = BoundSocket(*host, net::Ipv4Address(), 67); });
  ASSERT_TRUE(server);
  other().Run([&] { ClientSocket(otherLink()).Broadcast({1, 2, 3}); });
  const auto readable = server->WaitReadable(2s);
  EXPECT_TRUE(readable.ok() && readable.value);
}

TEST_F(LinuxHostServicesTest, BindFailsWhilePortIsHeldOrAddressIsNotOurs) {
  auto& n = net();
  n.server.AddAddress(n.serverLink, "192.168.77.1/24");
  n.server.Run([&] {
    auto host = net::CreatePlatformHostServices();
    // Another server holding 0.0.0.0:67 without address reuse, as dnsmasq does.
    const int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(67);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);

    // Both the specific address and the wildcard are refused with EADDRINUSE while the holder
    // exists.
    for (const net::Ipv4Address address : {kServer, net::Ipv4Address()}) {
      SCOPED_TRACE(net::Ipv4Text(address));
      auto socket = host->CreateUdpSocket();
      ASSERT_TRUE(socket.ok());
      const net::Status bound = socket.value->Bind(address, 67);
      EXPECT_EQ(bound.kind, net::ErrorKind::kAddressInUse) << bound.operation;
      EXPECT_EQ(bound.systemCode, EADDRINUSE);
    }
    close(holder);

    auto socket = host->CreateUdpSocket();
    ASSERT_TRUE(socket.ok());
    EXPECT_EQ(socket.value->Bind(net::Ipv4Address(192, 168, 99, 1), 67).kind, net::ErrorKind::kAddressNotAvailable);
    auto free = host->CreateUdpSocket();
    // Once the holder is closed, the same address and port bind without trouble.
    EXPECT_TRUE(free.value->Bind(kServer, 67).ok());
  });
}

// --- rights

TEST_F(LinuxHostServicesTest, BindRaisesThePermittedRightOnlyAroundTheBind) {
  auto& n = net();
  n.server.AddAddress(n.serverLink, "192.168.77.1/24");
  n.server.Run([&] {
    auto host = net::CreatePlatformHostServices();
    SetOwnCapability(CAP_NET_BIND_SERVICE, /*effective=*/false, /*permitted=*/true);
    auto socket = host->CreateUdpSocket();
    const net::Status bound = socket.value->Bind(kServer, 67);
    EXPECT_TRUE(bound.ok()) << net::Describe(bound);
    EXPECT_FALSE(OwnCapabilityEffective(CAP_NET_BIND_SERVICE));

    // With the right gone from the permitted set as well, nothing can raise it, so port 68 is
    // refused with EACCES.
    SetOwnCapability(CAP_NET_BIND_SERVICE, false, false);
    auto refused = host->CreateUdpSocket();
    const net::Status denied = refused.value->Bind(net::Ipv4Address(), 68);
    EXPECT_EQ(denied.kind, net::ErrorKind::kPermissionDenied) << denied.operation;
    EXPECT_EQ(denied.systemCode, EACCES);
    // ...which on Linux means a missing right, and the message says so.
    EXPECT_EQ(host->PortRefusalMeaning(), net::PortRefusal::kMissingRight);
    // Ports from 1024 need no right.
    auto high = host->CreateUdpSocket();
    EXPECT_TRUE(high.value->Bind(kServer, 1067).ok());
  });
}

// --- ARP probes

TEST_F(LinuxHostServicesTest, ArpProbeIsAnsweredWithThePeerMacAndLeavesTheCacheAlone) {
  auto& n = net();
  n.server.AddAddress(n.serverLink, "192.168.77.1/24");
  n.client.AddAddress(n.clientLink, "192.168.77.2/24");
  const Mac clientMac = LinkMac(n.client, n.clientLink);
  n.server.Run([&] {
    auto host = net::CreatePlatformHostServices();
    WaitForOperUp(*host, n.serverLink);
    // Permitted but not effective: the probe raises it for the packet socket.
    SetOwnCapability(CAP_NET_RAW, false, true);
    const auto answer = host->SendArp(kClient, kServer);
    ASSERT_TRUE(answer.ok()) << net::Describe(answer.status);
    EXPECT_EQ(answer.value.length, 6u);
    EXPECT_EQ(MacOf(answer.value), clientMac);
    // The right was raised only for the probe and is back off afterwards.
    EXPECT_FALSE(OwnCapabilityEffective(CAP_NET_RAW));
    EXPECT_TRUE(host->GetArpTable().value.empty());  // the packet socket went round the kernel's cache
  });
}

TEST_F(LinuxHostServicesTest, ArpProbeOfAnAddressNobodyHoldsFails) {
  auto& n = net();
  n.server.AddAddress(n.serverLink, "192.168.77.1/24");
  n.server.Run([&] {
    auto host = net::CreatePlatformHostServices();
    WaitForOperUp(*host, n.serverLink);
    // Nobody holds .99, so no reply comes and the probe times out.
    const auto answer = host->SendArp(net::Ipv4Address(192, 168, 77, 99), kServer);
    EXPECT_EQ(answer.status.kind, net::ErrorKind::kTimedOut);
    EXPECT_EQ(answer.status.systemCode, ETIMEDOUT);
    // A source that no link holds says where the probe would go: nowhere.
    EXPECT_EQ(host->SendArp(kClient, net::Ipv4Address(192, 168, 99, 1)).status.kind, net::ErrorKind::kAddressNotAvailable);
  });
}

TEST_F(LinuxHostServicesTest, ArpProbeAnswersWithWhoeverHoldsTheAddressNow) {
  auto& n = net();
  // A segment of three hosts: the server's bridge joins the client and another device.
  NetNamespace device("dev");
  VethLink toDevice(n.server, device);
  const std::string br = testing::UniqueLinkName('r');
  n.server.Ip("link add name " + br + " type bridge");
  n.server.Ip("link set dev " + n.serverLink + " master " + br);
  n.server.Ip("link set dev " + toDevice.nameA + " master " + br);
  // The bridge is brought up and carries the server's address, while serverLink becomes one of its
  // ports.
  n.server.SetUp(br);
  n.server.AddAddress(br, "192.168.77.1/24");
  n.client.AddAddress(n.clientLink, "192.168.77.2/24");
  const Mac clientMac = LinkMac(n.client, n.clientLink);
  const Mac deviceMac = LinkMac(device, toDevice.nameB);

  n.server.Run([&] {
    auto host = net::CreatePlatformHostServices();
    // The wait is on the bridge, since that is the link that holds the address.
    WaitForOperUp(*host, br);
    const auto first = host->SendArp(kClient, kServer);
    ASSERT_TRUE(first.ok()) << net::Describe(first.status);
    EXPECT_EQ(MacOf(first.value), clientMac);
  });
  // The address moves from the client to the device between the two probes. The second answer must
  // therefore come from a fresh request on the wire.
  n.client.Ip("addr del 192.168.77.2/24 dev " + n.clientLink);
  device.AddAddress(toDevice.nameB, "192.168.77.2/24");
  n.server.Run([&] {
    auto host = net::CreatePlatformHostServices();
    const auto second = host->SendArp(kClient, kServer);
    ASSERT_TRUE(second.ok()) << net::Describe(second.status);
    EXPECT_EQ(MacOf(second.value), deviceMac);
  });
}

TEST_F(LinuxHostServicesTest, WithoutPacketSocketTheKernelResolves) {
  auto& n = net();
  n.server.AddAddress(n.serverLink, "192.168.77.1/24");
  n.client.AddAddress(n.clientLink, "192.168.77.2/24");
  const Mac clientMac = LinkMac(n.client, n.clientLink);
  n.server.Run([&] {
    auto host = net::CreatePlatformHostServices();
    WaitForOperUp(*host, n.serverLink);
    // With CAP_NET_RAW fully dropped, no packet socket can be opened, and the kernel's own
    // neighbour resolution answers instead.
    SetOwnCapability(CAP_NET_RAW, false, false);
    const auto answer = host->SendArp(kClient, kServer);
    ASSERT_TRUE(answer.ok()) << net::Describe(answer.status);
    EXPECT_EQ(answer.value.length, 6u);
    EXPECT_EQ(MacOf(answer.value), clientMac);
    const auto cache = host->GetArpTable();
    ASSERT_EQ(cache.value.size(), 1u);  // this time the kernel's own resolution filled its cache
    EXPECT_EQ(cache.value[0].address, kClient);

    // Off the link's subnet the kernel would not ask on this link at all.
    EXPECT_EQ(host->SendArp(net::Ipv4Address(10, 1, 1, 1), kServer).status.kind, net::ErrorKind::kUnreachable);
  });
}

// The kernel gives up after its own three requests (about 3 s): that is
// "nobody answered" as well, the kind every backend gives it.
TEST_F(LinuxHostServicesTest, WithoutPacketSocketAnAddressNobodyHoldsTimesOut) {
  auto& n = net();
  n.server.AddAddress(n.serverLink, "192.168.77.1/24");
  n.server.Run([&] {
    auto host = net::CreatePlatformHostServices();
    WaitForOperUp(*host, n.serverLink);
    SetOwnCapability(CAP_NET_RAW, false, false);
    // Longer than the kernel's resolution, so that it ends first.
    const auto answer = host->ProbeArp(net::Ipv4Address(192, 168, 77, 99), kServer, std::chrono::milliseconds(6000));
    EXPECT_EQ(answer.status.kind, net::ErrorKind::kTimedOut) << net::Describe(answer.status);
    // And at the dialog's short check, before the kernel gives up.
    const auto quick = host->ProbeArp(net::Ipv4Address(192, 168, 77, 98), kServer, std::chrono::milliseconds(300));
    EXPECT_EQ(quick.status.kind, net::ErrorKind::kTimedOut) << net::Describe(quick.status);
  });
}

}  // namespace
}  // namespace tarnwick::platform
