// Other DHCP servers on the segment, told once each, from what devices'
// REQUESTs name (option 54).

#include "server/rival_servers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bootp_frames.h"
#include "support/fake_host_services.h"

namespace tarnwick::server {
namespace {

using testing::FakeHostServices;
using Op = FakeHostServices::Op;

// Our own address, passed to every Notice. A REQUEST naming it is never a rival.
const net::Ipv4Address kOurs(192, 168, 77, 1);
// A rival's address, with a neighbour entry in some tests.
const net::Ipv4Address kRival(192, 168, 77, 9);
constexpr wire::MacAddress kRivalMac{0x02, 0x00, 0x00, 0x00, 0x00, 0x09};
constexpr wire::MacAddress kDevice{0x02, 0x1b, 0x1c, 0x0a, 0x00, 0x01};

// A DHCP message of `type`, naming `server` in option 54 when given.
std::vector<std::uint8_t> Dhcp(wire::DhcpType type, std::optional<net::Ipv4Address> server) {
  // Option 53 (message type), length 1, then the type.
  std::vector<std::uint8_t> options{53, 1, static_cast<std::uint8_t>(type)};
  if (server) {
    // Option 54 (server identifier), length 4, then the four octets.
    options.insert(options.end(), {54, 4});
    options.insert(options.end(), server->octets().begin(), server->octets().end());
  }
  options.push_back(testing::BootpFrame::kEndOption);
  return testing::BootpFrame{.chaddr = kDevice, .options = options}.Bytes();
}

// Copies the six MAC bytes to the start of the entry's physical address and records the length as
// 6.
net::ArpEntry Neighbour(net::Ipv4Address address, const wire::MacAddress& mac) {
  net::ArpEntry entry;
  std::copy(mac.begin(), mac.end(), entry.physicalAddress.begin());
  entry.physicalAddressLength = 6;
  entry.address = address;
  return entry;
}

class RivalServersTest : public ::testing::Test {
 protected:
  // Parses first. A datagram that doesn't parse fails the test and yields no rival.
  std::optional<RivalServer> Notice(const std::vector<std::uint8_t>& datagram) {
    const auto request = wire::ParseBootRequest(datagram);
    EXPECT_TRUE(request);
    return request ? rivals.Notice(*request, kOurs) : std::nullopt;
  }

  FakeHostServices host;
  RivalServers rivals{host};
};

// The first REQUEST naming .9 reports it with the MAC from its neighbour entry; a repeat reports
// nothing. The neighbour table is read once. A server without an entry is reported without a MAC.
TEST_F(RivalServersTest, ARequestToAnotherServerNamesItOnceWithItsNeighbourMac) {
  host.arpTable = {Neighbour({192, 168, 77, 5}, {2, 0, 0, 0, 0, 5}), Neighbour(kRival, kRivalMac)};
  EXPECT_EQ(Notice(Dhcp(wire::DhcpType::kRequest, kRival)), (RivalServer{kRival, kRivalMac}));
  EXPECT_EQ(Notice(Dhcp(wire::DhcpType::kRequest, kRival)), std::nullopt) << "told once";
  EXPECT_EQ(host.calls(Op::GetArpTable), 1) << "the table is read only for a server not told yet";
  const net::Ipv4Address third(192, 168, 77, 10);
  EXPECT_EQ(Notice(Dhcp(wire::DhcpType::kRequest, third)), (RivalServer{third, std::nullopt})) << "no neighbour entry";
}

TEST_F(RivalServersTest, OnlyARequestNamingAnotherRealServerCounts) {
  host.arpTable = {Neighbour(kRival, kRivalMac)};
  for (const auto& datagram :
       {Dhcp(wire::DhcpType::kRequest, kOurs), Dhcp(wire::DhcpType::kRequest, std::nullopt),  // ours; INIT-REBOOT or renewing
        Dhcp(wire::DhcpType::kRequest, net::Ipv4Address{}), Dhcp(wire::DhcpType::kRequest, net::Ipv4Address(255, 255, 255, 255)),
        Dhcp(wire::DhcpType::kDiscover, kRival), Dhcp(wire::DhcpType::kDecline, kRival), Dhcp(wire::DhcpType::kRelease, kRival),
        testing::BootpFrame{.chaddr = kDevice}.Bytes()}) {
    EXPECT_EQ(Notice(datagram), std::nullopt);
  }
  EXPECT_EQ(host.calls(Op::GetArpTable), 0);
}

// If the neighbour table can't be read, the server is still reported, without a MAC.
TEST_F(RivalServersTest, AnUnreadableNeighbourTableLeavesTheMacOut) {
  host.Fail(Op::GetArpTable, net::ErrorKind::kPermissionDenied);
  EXPECT_EQ(Notice(Dhcp(wire::DhcpType::kRequest, kRival)), (RivalServer{kRival, std::nullopt}));
}

TEST_F(RivalServersTest, AFloodOfMadeUpServersIsToldOnlyUpToTheLimit) {
  std::size_t told = 0;
  for (int i = 0; i < 100; ++i) {
    if (Notice(Dhcp(wire::DhcpType::kRequest, net::Ipv4Address(10, 0, 0, static_cast<std::uint8_t>(i + 2))))) ++told;
  }
  EXPECT_EQ(told, RivalServers::kMaxTold);
}

// After Forget, a server already reported is reported again.
TEST_F(RivalServersTest, ForgetTellsEveryServerAgain) {
  ASSERT_TRUE(Notice(Dhcp(wire::DhcpType::kRequest, kRival)));
  rivals.Forget();
  EXPECT_TRUE(Notice(Dhcp(wire::DhcpType::kRequest, kRival)));
}

// The MAC is added in brackets only when known, as six colon-separated hex pairs.
TEST(RivalServerText, NamesTheServerAndItsMacWhenKnown) {
  EXPECT_EQ(RivalServerText({kRival, kRivalMac}),
            "Another DHCP server is active on this network: 192.168.77.9 (MAC 02:00:00:00:00:09)");
  EXPECT_EQ(RivalServerText({kRival, std::nullopt}), "Another DHCP server is active on this network: 192.168.77.9");
}

}  // namespace
}  // namespace tarnwick::server
