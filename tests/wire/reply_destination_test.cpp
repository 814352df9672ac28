// Where a reply goes: only a relay agent's datagram, or a device asking from
// the very address it is to have, leads a reply off the segment's broadcast.
#include "wire/reply_destination.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/bootp_frames.h"

namespace tarnwick::wire {
namespace {

using Route = ReplyDestination::Route;

const Ipv4Address kServer(192, 168, 77, 1);
const Ipv4Address kPlanned(192, 168, 77, 50);  // the address planned or written for the device
const Ipv4Address kRelayOwn(192, 168, 77, 9);  // a relay agent's address toward the server
const Ipv4Address kGiaddr(192, 168, 88, 1);    // its address on the client's subnet
const Ipv4Address kFar(10, 99, 0, 9);
const Ipv4Address kBroadcast(255, 255, 255, 255);

BootpMessage Request(Ipv4Address ciaddr, Ipv4Address giaddr) {
  return testing::BootpFrame{.ciaddr = ciaddr, .giaddr = giaddr, .options = std::nullopt}.Message();
}

net::Arrival Broadcast(Ipv4Address from) { return {from, kClientPort, kBroadcast, true}; }
net::Arrival Unicast(Ipv4Address from, std::uint16_t port) { return {from, port, kServer, false}; }

struct DestinationCase {
  const char* label;
  BootpMessage request;
  net::Arrival arrival;
  std::optional<Ipv4Address> clientAddress;  // none: a BOOTP reply or a NAK
  ReplyDestination expected;
};
void PrintTo(const DestinationCase& c, std::ostream* os) { *os << c.label; }

class DestinationTest : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(DestinationTest, LeavesTheSegmentOnlyForARelayOrTheDeviceItself) {
  const DestinationCase& c = GetParam();
  EXPECT_EQ(DestinationOf(c.request, c.arrival, c.clientAddress), c.expected);
}

const ReplyDestination kOnTheSegment{};
const ReplyDestination kThroughTheRelay{kGiaddr, kServerPort, Route::kRelay};
const ReplyDestination kToTheDevice{kPlanned, kClientPort, Route::kClient};

INSTANTIATE_TEST_SUITE_P(
    Wire, DestinationTest,
    ::testing::Values(
        // A relay agent sends from its own address, which need not be giaddr.
        DestinationCase{"relay_from_its_server_side_address", Request({}, kGiaddr), Unicast(kRelayOwn, 67), kPlanned,
                        kThroughTheRelay},
        DestinationCase{"relay_from_giaddr_itself", Request({}, kGiaddr), Unicast(kGiaddr, 67), std::nullopt,
                        kThroughTheRelay},
        DestinationCase{"relayed_nak_still_goes_to_the_relay", Request(kPlanned, kGiaddr), Unicast(kRelayOwn, 67),
                        std::nullopt, kThroughTheRelay},
        // A client's broadcast from 0.0.0.0 that names a far giaddr or ciaddr stays on the segment.
        DestinationCase{"giaddr_in_a_broadcast_from_nowhere", Request({}, kFar), Broadcast({}), kPlanned,
                        kOnTheSegment},
        DestinationCase{"ciaddr_in_a_broadcast_from_nowhere", Request(Ipv4Address(10, 99, 0, 8), {}), Broadcast({}),
                        kPlanned, kOnTheSegment},
        DestinationCase{"giaddr_from_a_broadcast_source", Request({}, kFar), Broadcast(kBroadcast), kPlanned,
                        kOnTheSegment},
        DestinationCase{"giaddr_from_a_multicast_source", Request({}, kFar), Unicast({224, 0, 0, 1}, 67), kPlanned,
                        kOnTheSegment},
        DestinationCase{"giaddr_from_loopback", Request({}, kFar), Unicast({127, 0, 0, 1}, 67), kPlanned,
                        kOnTheSegment},
        // The device that holds its planned address asks from it: RENEWING, REBINDING, INFORM.
        DestinationCase{"renewing_from_the_planned_address", Request(kPlanned, {}), Unicast(kPlanned, 68), kPlanned,
                        kToTheDevice},
        DestinationCase{"rebinding_broadcast_from_the_planned_address", Request(kPlanned, {}), Broadcast(kPlanned),
                        kPlanned, kToTheDevice},
        DestinationCase{"ciaddr_not_the_planned_address", Request(Ipv4Address(10, 99, 0, 8), {}),
                        Unicast(Ipv4Address(10, 99, 0, 8), 68), kPlanned, kOnTheSegment},
        DestinationCase{"planned_ciaddr_from_another_source", Request(kPlanned, {}), Unicast(kRelayOwn, 68), kPlanned,
                        kOnTheSegment},
        DestinationCase{"planned_ciaddr_in_a_nak", Request(kPlanned, {}), Unicast(kPlanned, 68), std::nullopt,
                        kOnTheSegment},
        DestinationCase{"new_client", Request({}, {}), Broadcast({}), kPlanned, kOnTheSegment},
        DestinationCase{"nothing_known_of_the_arrival", Request(kPlanned, kGiaddr), net::Arrival{}, kPlanned,
                        kOnTheSegment}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DestinationTest, OnTheSegmentIsTheLimitedBroadcastToTheClientPort) {
  EXPECT_EQ(kOnTheSegment.address, kBroadcast);
  EXPECT_EQ(kOnTheSegment.port, kClientPort);
  EXPECT_EQ(kOnTheSegment.route, Route::kBroadcast);
}

}  // namespace
}  // namespace tarnwick::wire
