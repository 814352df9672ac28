// Automatic answers for a plan over the fake host services: who is answered
// and with what, in the call that reads the request, and how the ARP checks
// end each device. The probes run inline here (the pool's own tests cover its
// threads), so what a poll finds depends on the test's clock alone.

#include "server/commissioner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "server/arp_probe_pool.h"
#include "support/bootp_frames.h"
#include "support/fake_host_services.h"
#include "support/probe_executors.h"
#include "wire/parse_count.h"

namespace tarnwick::server {
namespace {

using namespace std::chrono_literals;
using testing::FakeHostServices;
using Op = FakeHostServices::Op;
using Clock = std::chrono::steady_clock;

// The commissioner's own address: the socket binds it, replies carry it as siaddr and as the
// router of entries that keep the default gateway, and DHCP replies name it in option 54.
constexpr net::Ipv4Address kServer(192, 168, 77, 1);
constexpr net::Ipv4Address kBroadcast(255, 255, 255, 255);

// Planned devices share the first five bytes; the last byte both numbers the device and picks its
// plan entry.
wire::MacAddress Mac(std::uint8_t last) { return {0x02, 0x1b, 0x1c, 0x0a, 0x00, last}; }

plan::PlanEntry Entry(std::uint8_t last, std::optional<net::Ipv4Address> gateway = kServer) {
  // Device n is planned at 192.168.77.(49 + n): device 1 gets .50, device 2 .51 and device 3 .52,
  // each with a /24 mask.
  return plan::PlanEntry{Mac(last), net::Ipv4Address(192, 168, 77, static_cast<std::uint8_t>(49 + last)),
                   net::Ipv4Address(255, 255, 255, 0), gateway, "device " + std::to_string(last)};
}

// Every call uses the same xid unless one is given; tests of repeated requests vary it to tell the
// replies apart.
testing::BootpFrame BootpClient(std::uint8_t last, std::uint32_t xid = 0x0a0b0c0d) {
  return {.xid = xid, .chaddr = Mac(last)};
}
std::vector<std::uint8_t> BootpRequest(std::uint8_t last, std::uint32_t xid = 0x0a0b0c0d) {
  return BootpClient(last, xid).Bytes();
}

// Every change, as "<last MAC byte> <state>" or "<last MAC byte> unplanned".
class Recorder final : public CommissionObserver {
 public:
  void DeviceChanged(const DeviceStatus& device) override {
    events.push_back(std::to_string(device.entry.mac[5]) + " " + DeviceStateName(device.state));
  }
  void UnplannedSeen(const UnplannedDevice& device) override {
    events.push_back(std::to_string(device.mac[5]) + " unplanned");
  }
  std::vector<std::string> events;
};

class CommissionerTest : public ::testing::Test {
 protected:
  // The socket comes from the fake, so every reply sent through it lands in host.sent(); enabling
  // broadcast lets replies go to 255.255.255.255. The observer is set before any request, so no
  // change is missed.
  CommissionerTest() {
    auto created = host.CreateUdpSocket();
    socket = std::move(created.value);
    socket->Bind(kServer, wire::kServerPort);
    socket->EnableBroadcast();
    commissioner.SetObserver(&recorder);
  }

  // Whatever was submitted has run (inline); then one tick's poll.
  void Settle() {
    // With RunInline nothing is left queued, so WaitIdle should return at once; Poll then takes
    // the probes' results into the device states and ends checks whose time is up by the test's
    // clock.
    ASSERT_TRUE(pool.WaitIdle(10s)) << "the fake's probes did not finish";
    commissioner.Poll();
  }

  // devices() follows plan order, so device n sits at index n - 1; this holds only because the
  // fixture plans devices 1, 2 and 3 in that order.
  const DeviceStatus& Device(std::uint8_t last) const { return commissioner.devices().at(last - 1); }

  FakeHostServices host;
  std::unique_ptr<net::UdpSocket> socket;
  Clock::time_point now{};
  // Order matters: the pool is built from host and the commissioner from the pool, so each must
  // exist first; RunInline runs each submitted probe on the caller's thread.
  ArpProbePool pool{host, testing::RunInline};
  // Device 2 is planned without a gateway; the clock callback reads now, so tests move time by
  // adding to it.
  Commissioner commissioner{{Entry(1), Entry(2, std::nullopt), Entry(3)}, kServer, pool, [this] { return now; }};
  Recorder recorder;
};

TEST_F(CommissionerTest, PlannedRequestIsAnsweredInTheSameCall) {
  EXPECT_EQ(commissioner.HandleRequest(BootpRequest(1), *socket), RequestOutcome::kAnswered);

  ASSERT_EQ(host.sent().size(), 1u);
  const auto& sent = host.sent()[0];
  // With zero ciaddr and giaddr and no arrival given, the reply goes to the broadcast address on
  // the client port.
  EXPECT_EQ(sent.address, kBroadcast);
  EXPECT_EQ(sent.port, wire::kClientPort);
  const wire::BootpMessage reply = wire::BootpMessage::FromDatagram(sent.bytes);
  EXPECT_EQ(reply.op(), wire::kBootReply);
  EXPECT_EQ(reply.xid(), 0x0a0b0c0du);
  EXPECT_EQ(reply.yiaddr(), net::Ipv4Address(192, 168, 77, 50));
  EXPECT_EQ(reply.siaddr(), kServer);
  EXPECT_EQ(reply.hardwareAddress(), Mac(1));
  // Seventeen bytes: four of cookie, six each for the mask and router options, and one end byte.
  const std::vector<std::uint8_t> options(sent.bytes.begin() + wire::BootpMessage::kVend,
                                          sent.bytes.begin() + wire::BootpMessage::kVend + 17);
  EXPECT_EQ(options, (std::vector<std::uint8_t>{99, 130, 83, 99,  // cookie
                                                1, 4, 255, 255, 255, 0,  // subnet mask
                                                3, 4, 192, 168, 77, 1,  // router
                                                255}));                  // end
  // The BOOTP reply alone moves the device to kAnswered, where it stays until its ARP check ends
  // it.
  EXPECT_EQ(Device(1).state, DeviceState::kAnswered);
  EXPECT_EQ(Device(1).lastReply, wire::ReplyKind::kBootp);
  EXPECT_EQ(recorder.events, std::vector<std::string>{"1 answered"});
}

TEST_F(CommissionerTest, NoGatewayMeansNoRouterOption) {
  ASSERT_EQ(commissioner.HandleRequest(BootpRequest(2), *socket), RequestOutcome::kAnswered);
  ASSERT_EQ(host.sent().size(), 1u);
  const auto& bytes = host.sent()[0].bytes;
  // Device 2 has no gateway, so the end option directly follows the mask and the rest of the area
  // is zero.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + wire::BootpMessage::kVendOptions,
                                      bytes.begin() + wire::BootpMessage::kVendOptions + 14),
            (std::vector<std::uint8_t>{1, 4, 255, 255, 255, 0, 255, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(CommissionerTest, UnplannedMacIsListedOnceAndNeverAnswered) {
  // An unplanned MAC is counted on each request but reported once, and it gets no reply.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(commissioner.HandleRequest(BootpRequest(9), *socket), RequestOutcome::kUnplanned);
  Settle();
  EXPECT_TRUE(host.sent().empty());
  EXPECT_TRUE(host.arpProbes().empty()) << "nothing to check for a device that was not answered";
  ASSERT_EQ(commissioner.unplanned().size(), 1u);
  EXPECT_EQ(commissioner.unplanned()[0].mac, Mac(9));
  EXPECT_EQ(commissioner.unplanned()[0].requests, 3);
  EXPECT_EQ(recorder.events, std::vector<std::string>{"9 unplanned"});
  // None of the three planned devices has asked, so all three are still waiting.
  EXPECT_EQ(commissioner.CountIn(DeviceState::kWaiting), 3u);
}

TEST_F(CommissionerTest, WhatIsNoRequestIsIgnored) {
  auto reply = BootpClient(1);
  reply.op = wire::kBootReply;
  auto shortRequest = BootpClient(1);
  shortRequest.length = wire::BootpMessage::kVend - 1;
  // Three datagrams that are not requests: one marked as a reply, one a byte too short to reach
  // the vend area, and an empty one; none is answered or reported.
  for (const auto& datagram : {reply.Bytes(), shortRequest.Bytes(), std::vector<std::uint8_t>{}}) {
    EXPECT_EQ(commissioner.HandleRequest(datagram, *socket), RequestOutcome::kIgnored);
  }
  EXPECT_TRUE(host.sent().empty());
  EXPECT_TRUE(recorder.events.empty());
}

TEST_F(CommissionerTest, FailedSendLeavesTheDeviceWaitingAndUnchecked) {
  // Every SendTo fails, so the reply does not leave; the device is not counted as answered, and no
  // check starts for an address nobody was given.
  host.Fail(Op::SendTo, net::ErrorKind::kOther);
  EXPECT_EQ(commissioner.HandleRequest(BootpRequest(1), *socket), RequestOutcome::kSendFailed);
  Settle();
  EXPECT_EQ(Device(1).state, DeviceState::kWaiting);
  EXPECT_TRUE(host.arpProbes().empty());
}

// --- the reply a request calls for

struct ReplyCase {
  const char* label;
  std::uint8_t device;
  std::optional<std::vector<std::uint8_t>> options;  // none: a BOOTP request without cookie
  net::Ipv4Address ciaddr;
  RequestOutcome outcome;
  wire::ReplyKind kind;
  std::optional<std::uint8_t> messageType;  // option 53 of the reply
  bool router;                              // option 3 in the reply
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.label; }

// The options of a reply, code by code (pad skipped, up to the end option).
std::map<std::uint8_t, std::vector<std::uint8_t>> OptionsOf(const std::vector<std::uint8_t>& reply) {
  std::map<std::uint8_t, std::vector<std::uint8_t>> options;
  // Walks the options from just after the cookie: each is a code, a length and that many bytes,
  // and the walk stops at the end option or when fewer than two bytes remain. For 1, 4, 255, 255,
  // 255, 0, 255 it maps code 1 to the four mask bytes and stops at 255.
  for (std::size_t at = wire::BootpMessage::kVendOptions; at + 1 < reply.size() && reply[at] != 255;) {
    if (reply[at] == 0) {
      ++at;
      continue;
    }
    const std::size_t length = reply[at + 1];
    options[reply[at]].assign(reply.begin() + at + 2, reply.begin() + at + 2 + length);
    at += 2 + length;
  }
  return options;
}

class ReplyChoice : public CommissionerTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyChoice, FollowsTheRequest) {
  const ReplyCase& c = GetParam();
  host.arpDefault = FakeHostServices::ArpScript::Answer(Mac(c.device));  // one probe, then no more
  // ciaddr and options come from the case; giaddr is left zero, so nothing is relayed.
  const auto request = testing::BootpFrame{.ciaddr = c.ciaddr, .chaddr = Mac(c.device), .options = c.options}.Bytes();
  EXPECT_EQ(commissioner.HandleRequest(request, *socket), c.outcome);
  EXPECT_EQ(Device(c.device).lastReply, c.kind);
  // The test expects kAnswered exactly when the reply kind hands out the address; a NAK, or no
  // reply, leaves the device waiting.
  EXPECT_EQ(Device(c.device).state, wire::HandsOutAddress(c.kind) ? DeviceState::kAnswered : DeviceState::kWaiting);
  Settle();
  EXPECT_EQ(host.arpProbes().size(), c.kind == wire::ReplyKind::kBootp || c.kind == wire::ReplyKind::kAck ? 1u : 0u)
      << "checked once the device may hold the address: after a BOOTP reply or an ACK";
  if (c.kind == wire::ReplyKind::kNone) {
    EXPECT_TRUE(host.sent().empty());
    return;
  }
  ASSERT_EQ(host.sent().size(), 1u);
  const auto& bytes = host.sent()[0].bytes;
  const wire::BootpMessage reply = wire::BootpMessage::FromDatagram(bytes);
  EXPECT_EQ(reply.op(), wire::kBootReply);
  EXPECT_EQ(reply.hardwareAddress(), Mac(c.device));
  // A NAK hands out nothing, so its yiaddr is zero; the other replies here carry the planned
  // address.
  EXPECT_EQ(reply.yiaddr(), c.kind == wire::ReplyKind::kNak ? net::Ipv4Address{} : Entry(c.device).ip);
  const auto options = OptionsOf(bytes);
  if (c.messageType) {
    EXPECT_EQ(options.at(53), std::vector<std::uint8_t>{*c.messageType});
    EXPECT_EQ(options.at(54), (std::vector<std::uint8_t>{192, 168, 77, 1})) << "server identifier";
  } else {
    // A BOOTP reply carries no DHCP message type.
    EXPECT_FALSE(options.contains(53));
  }
  // In these cases the router option appears when the device has a gateway and the reply hands out
  // its address; a NAK has none.
  EXPECT_EQ(options.contains(3), c.router);
}

// Option 53 with value 1: a DISCOVER.
const std::vector<std::uint8_t> kDiscover{53, 1, 1, 255};
// REQUEST to this server (54) for the planned address of device 1 (50).
const std::vector<std::uint8_t> kRequestOurs{53, 1, 3, 54, 4, 192, 168, 77, 1, 50, 4, 192, 168, 77, 50, 255};
const std::vector<std::uint8_t> kRequestOtherServer{53, 1, 3, 54, 4, 192, 168, 77, 9, 50, 4, 192, 168, 77, 50, 255};
const std::vector<std::uint8_t> kRequestOldAddress{53, 1, 3, 50, 4, 10, 0, 0, 7, 255};  // INIT-REBOOT
const std::vector<std::uint8_t> kRenewing{53, 1, 3, 255};  // the address in ciaddr
// Option 53 with value 4: a DECLINE, naming this server and the planned address.
const std::vector<std::uint8_t> kDecline{53, 1, 4, 54, 4, 192, 168, 77, 1, 50, 4, 192, 168, 77, 50, 255};

INSTANTIATE_TEST_SUITE_P(
    Commissioner, ReplyChoice,
    ::testing::Values(
        ReplyCase{"BootpWithoutCookie", 1, std::nullopt, {}, RequestOutcome::kAnswered, wire::ReplyKind::kBootp,
                  std::nullopt, true},
        ReplyCase{"BootpWithCookie", 1, std::vector<std::uint8_t>{12, 2, 'p', 'l', 255}, {},
                  RequestOutcome::kAnswered, wire::ReplyKind::kBootp, std::nullopt, true},
        ReplyCase{"DiscoverGetsAnOffer", 1, kDiscover, {}, RequestOutcome::kAnswered, wire::ReplyKind::kOffer, 2, true},
        // Malformed, but its sender is a DHCP client by every sign: answered as one (a BOOTP reply it would drop).
        ReplyCase{"MessageTypeOfTwoBytesIsAnsweredAsDhcp", 1, std::vector<std::uint8_t>{53, 2, 1, 0, 255}, {},
                  RequestOutcome::kAnswered, wire::ReplyKind::kOffer, 2, true},
        ReplyCase{"OfferWithoutGatewayHasNoRouter", 2, kDiscover, {}, RequestOutcome::kAnswered, wire::ReplyKind::kOffer, 2,
                  false},
        ReplyCase{"RequestForThePlannedAddressGetsAnAck", 1, kRequestOurs, {}, RequestOutcome::kAnswered,
                  wire::ReplyKind::kAck, 5, true},
        ReplyCase{"RenewingThePlannedAddressGetsAnAck", 1, kRenewing, {192, 168, 77, 50}, RequestOutcome::kAnswered,
                  wire::ReplyKind::kAck, 5, true},
        ReplyCase{"RequestForAnotherAddressGetsANak", 1, kRequestOldAddress, {}, RequestOutcome::kAnswered,
                  wire::ReplyKind::kNak, 6, false},
        ReplyCase{"RequestToAnotherServerIsLeftToIt", 1, kRequestOtherServer, {}, RequestOutcome::kNotAnswered,
                  wire::ReplyKind::kNone, std::nullopt, false},
        // Not after our ACK: no concern of ours (ReleaseAndDecline below).
        ReplyCase{"DeclineIsNotAnswered", 1, kDecline, {}, RequestOutcome::kNotAnswered, wire::ReplyKind::kNone,
                  std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.label); });

// A planned device's own DNS servers and domain name (the plan's dns and
// domain columns) reach it in every reply that hands out its address: OFFER,
// ACK, and the BOOTP reply behind its own cookie; a BOOTP request without a
// cookie gets the reply it always got.
TEST_F(CommissionerTest, ThePlannedDnsServersAndDomainGoIntoEachReplyOfTheirDevice) {
  plan::PlanEntry named = Entry(1);
  named.dns = {{192, 168, 77, 2}, {10, 0, 0, 53}};
  named.domain = "plant";
  // A second commissioner whose device 1 has DNS servers and a domain; it shares the fixture's
  // pool and clock.
  Commissioner withNames{{named, Entry(2)}, kServer, pool, [this] { return now; }};
  // Option 6 carries the two server addresses back to back, eight bytes in all; option 15 carries
  // the domain's characters.
  const std::vector<std::uint8_t> servers{192, 168, 77, 2, 10, 0, 0, 53};
  const std::vector<std::uint8_t> domain{'p', 'l', 'a', 'n', 't'};
  const struct {
    const char* label;
    std::uint8_t device;
    std::optional<std::vector<std::uint8_t>> options;
    // Whether options 6 and 15 are expected in the reply to this case.
    bool handed;
  } cases[] = {
      {"OFFER", 1, kDiscover, true},
      {"ACK", 1, kRequestOurs, true},
      {"BOOTP reply behind the client's cookie", 1, std::vector<std::uint8_t>{255}, true},
      {"BOOTP reply to a request without cookie", 1, std::nullopt, false},
      {"another device's OFFER", 2, kDiscover, false},
  };
  for (const auto& c : cases) {
    now += 2s;  // beyond the replies' rate limit
    const std::size_t before = host.sent().size();
    const auto request = testing::BootpFrame{.chaddr = Mac(c.device), .options = c.options}.Bytes();
    ASSERT_EQ(withNames.HandleRequest(request, *socket), RequestOutcome::kAnswered) << c.label;
    ASSERT_EQ(host.sent().size(), before + 1) << c.label;
    const auto options = OptionsOf(host.sent().back().bytes);
    EXPECT_EQ(options.contains(6), c.handed) << c.label;
    EXPECT_EQ(options.contains(15), c.handed) << c.label;
    // Checked again so that at() is not reached for a missing option; the expectations above
    // already report that case.
    if (c.handed && options.contains(6) && options.contains(15)) {
      EXPECT_EQ(options.at(6), servers) << c.label;
      EXPECT_EQ(options.at(15), domain) << c.label;
    }
  }
}

// A planned DHCP device's datagram is read once on its way from the handler
// to its reply: one copy of its header, one walk over its options, whatever
// the reply (OFFER, ACK).
TEST_F(CommissionerTest, APlannedDhcpDatagramIsReadOnceOnItsWayToTheReply) {
  // Both go to device 1: the DISCOVER gets an OFFER, then the REQUEST an ACK.
  const auto discover = testing::BootpFrame{.chaddr = Mac(1), .options = kDiscover}.Bytes();
  const auto request = testing::BootpFrame{.chaddr = Mac(1), .options = kRequestOurs}.Bytes();
  for (const auto* datagram : {&discover, &request}) {
    // The counters belong to this thread and are reset before each datagram, so they count one
    // HandleRequest call.
    wire::threadParseCounts = {};
    ASSERT_EQ(commissioner.HandleRequest(*datagram, *socket), RequestOutcome::kAnswered);
    EXPECT_EQ(wire::threadParseCounts.headers, 1u);
    EXPECT_EQ(wire::threadParseCounts.optionWalks, 1u);
  }
  EXPECT_EQ(host.sent().size(), 2u);
}

// --- where a reply goes, and what INFORM and RELEASE do

struct DeliveryCase {
  const char* label;
  std::optional<std::vector<std::uint8_t>> options;
  net::Ipv4Address ciaddr;
  net::Ipv4Address giaddr;
  // How the datagram reached the socket: its source address and port, or a client broadcast.
  net::Arrival arrival;
  // to and port give where the reply is expected to go.
  net::Ipv4Address to;
  std::uint16_t port;
};
void PrintTo(const DeliveryCase& c, std::ostream* os) { *os << c.label; }

class Delivery : public CommissionerTest, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(Delivery, GoesWhereTheRequestSays) {
  const DeliveryCase& c = GetParam();
  const auto request =
      testing::BootpFrame{.ciaddr = c.ciaddr, .giaddr = c.giaddr, .chaddr = Mac(1), .options = c.options}.Bytes();
  EXPECT_EQ(commissioner.HandleRequest(request, *socket, c.arrival), RequestOutcome::kAnswered);
  ASSERT_EQ(host.sent().size(), 1u);
  EXPECT_EQ(host.sent()[0].address, c.to);
  EXPECT_EQ(host.sent()[0].port, c.port);
}

const net::Ipv4Address kRelay(10, 9, 0, 1);
const net::Ipv4Address kRelayOwn(192, 168, 77, 9);  // the relay agent's own address, toward us
const net::Ipv4Address kPlanned1(192, 168, 77, 50);
// A unicast from the relay's own address on the server port, as a relay agent forwards it.
const net::Arrival kFromRelay = FakeHostServices::UnicastFrom(kRelayOwn, 67, kServer);
const net::Arrival kFromPlanned1 = FakeHostServices::UnicastFrom(kPlanned1, 68, kServer);
// A broadcast from a client that has no address yet.
const net::Arrival kFromNowhere = FakeHostServices::ClientBroadcast();

// Relayed requests are answered to giaddr on port 67. A client unicasting from its planned address
// gets a unicast on port 68. Anything else goes to the broadcast address on port 68, including a
// NAK and an address named in a broadcast from nowhere.
INSTANTIATE_TEST_SUITE_P(
    Commissioner, Delivery,
    ::testing::Values(
        DeliveryCase{"RelayedDiscover", kDiscover, {}, kRelay, kFromRelay, kRelay, 67},
        DeliveryCase{"RelayedBootp", std::nullopt, {}, kRelay, kFromRelay, kRelay, 67},
        DeliveryCase{"RelayedRenewal", kRenewing, kPlanned1, kRelay, kFromRelay, kRelay, 67},
        DeliveryCase{"Renewing", kRenewing, kPlanned1, {}, kFromPlanned1, kPlanned1, 68},
        DeliveryCase{"Inform", std::vector<std::uint8_t>{53, 1, 8, 255}, kPlanned1, {}, kFromPlanned1, kPlanned1, 68},
        DeliveryCase{"Discover", kDiscover, {}, {}, kFromNowhere, kBroadcast, 68},
        DeliveryCase{"Bootp", std::nullopt, {}, {}, kFromNowhere, kBroadcast, 68},
        DeliveryCase{"NakIsBroadcast", kRenewing, net::Ipv4Address(10, 0, 0, 7), {},
                     FakeHostServices::UnicastFrom(net::Ipv4Address(10, 0, 0, 7), 68, kServer), kBroadcast, 68},
        // A client's broadcast from 0.0.0.0 naming a far relay or address: answered on the segment.
        DeliveryCase{"GiaddrInABroadcastFromNowhere", kDiscover, {}, net::Ipv4Address(10, 99, 0, 9), kFromNowhere,
                     kBroadcast, 68},
        DeliveryCase{"BootpGiaddrInABroadcastFromNowhere", std::nullopt, {}, net::Ipv4Address(10, 99, 0, 9), kFromNowhere,
                     kBroadcast, 68},
        DeliveryCase{"CiaddrInABroadcastFromNowhere", kDiscover, net::Ipv4Address(10, 99, 0, 8), {}, kFromNowhere,
                     kBroadcast, 68},
        DeliveryCase{"InformFromAnAddressNotPlanned", std::vector<std::uint8_t>{53, 1, 8, 255},
                     net::Ipv4Address(10, 99, 0, 8), {}, FakeHostServices::UnicastFrom(net::Ipv4Address(10, 99, 0, 8), 68, kServer),
                     kBroadcast, 68}),
    [](const auto& info) { return std::string(info.param.label); });

// A flood of requests naming one planned MAC (its own, or made up): no more
// than a burst of four replies, then four a second.
TEST_F(CommissionerTest, RepliesToOneMacAreLimitedToAFewASecond) {
  int answered = 0;
  for (int i = 0; i < 100; ++i) {
    // Each request has a fresh xid, yet all name device 1's MAC, so all draw on one budget.
    const auto outcome = commissioner.HandleRequest(BootpRequest(1, static_cast<std::uint32_t>(i)), *socket);
    EXPECT_TRUE(outcome == RequestOutcome::kAnswered || outcome == RequestOutcome::kLimited);
    answered += outcome == RequestOutcome::kAnswered;
  }
  // now does not move in this loop, so only the burst passes.
  EXPECT_EQ(answered, ReplyBudget::kBurst);
  EXPECT_EQ(commissioner.HandleRequest(BootpRequest(2), *socket), RequestOutcome::kAnswered)
      << "another device has its own budget";
  EXPECT_EQ(Device(1).requests, 100) << "every request still counts";
  // Over the next two seconds, at 100 requests a second: four a second get through.
  answered = 0;
  // Two hundred requests 10 ms apart span two seconds; at four a second the budget refills for
  // eight replies.
  for (int i = 0; i < 200; ++i) {
    now += 10ms;
    answered += commissioner.HandleRequest(BootpRequest(1), *socket) == RequestOutcome::kAnswered;
  }
  EXPECT_EQ(answered, 8);
  // 4 from the burst, 1 for device 2 and 8 from the refill: 13 replies in all.
  EXPECT_EQ(host.sent().size(), 4u + 1u + 8u);
}

// The INFORM comes from a device that already holds its planned address in ciaddr.
TEST_F(CommissionerTest, InformIsAcknowledgedWithoutLeaseOrCheck) {
  const auto inform =
      testing::BootpFrame{.ciaddr = kPlanned1, .chaddr = Mac(1), .options = std::vector<std::uint8_t>{53, 1, 8, 255}}
          .Bytes();
  EXPECT_EQ(commissioner.HandleRequest(inform, *socket), RequestOutcome::kAnswered);
  Settle();
  ASSERT_EQ(host.sent().size(), 1u);
  const auto options = OptionsOf(host.sent()[0].bytes);
  // Type 5, an ACK, but with no lease time option 51 and a zero yiaddr, since nothing is handed
  // out.
  EXPECT_EQ(options.at(53), std::vector<std::uint8_t>{5});
  EXPECT_FALSE(options.contains(51));
  EXPECT_EQ(wire::BootpMessage::FromDatagram(host.sent()[0].bytes).yiaddr(), net::Ipv4Address());
  // An INFORM neither answers the device's round nor starts an ARP check.
  EXPECT_EQ(Device(1).state, DeviceState::kWaiting);
  EXPECT_TRUE(host.arpProbes().empty());
}

TEST_F(CommissionerTest, ReleaseEndsTheRoundAndDropsItsCheck) {
  // The REQUEST for the planned address gets an ACK, which starts the check.
  EXPECT_EQ(commissioner.HandleRequest(testing::BootpFrame{.chaddr = Mac(1), .options = kRequestOurs}.Bytes(), *socket),
            RequestOutcome::kAnswered);
  EXPECT_EQ(Device(1).state, DeviceState::kAnswered);
  const testing::BootpFrame release{.ciaddr = kPlanned1, .chaddr = Mac(1),
                                    .options = std::vector<std::uint8_t>{53, 1, 7, 54, 4, 192, 168, 77, 1, 255}};
  // A RELEASE naming this server after our ACK gets no reply but ends the round.
  EXPECT_EQ(commissioner.HandleRequest(release.Bytes(), *socket), RequestOutcome::kNotAnswered);
  EXPECT_EQ(Device(1).state, DeviceState::kReleased);
  EXPECT_STREQ(DeviceStateName(Device(1).state), "released");
  Settle();
  EXPECT_EQ(Device(1).state, DeviceState::kReleased) << "the check under way must not end it afterwards";
}

// --- through a relay agent: the device is beyond a router, where ARP does not reach

// The request as a relay agent forwards it: its address in giaddr.
std::vector<std::uint8_t> Relayed(testing::BootpFrame request, net::Ipv4Address giaddr = kRelay) {
  // The frame is taken by value, so the caller's frame keeps its zero giaddr.
  request.giaddr = giaddr;
  return request.Bytes();
}

TEST_F(CommissionerTest, RelayedBootpReplyEndsAcknowledgedThroughTheRelayUnchecked) {
  // The reply goes to the relay, and the device at once reaches kRelayed with that relay recorded.
  EXPECT_EQ(commissioner.HandleRequest(Relayed(BootpClient(1)), *socket, kFromRelay), RequestOutcome::kAnswered);
  Settle();
  ASSERT_EQ(host.sent().size(), 1u);
  EXPECT_EQ(host.sent()[0].address, kRelay);
  EXPECT_EQ(Device(1).state, DeviceState::kRelayed);
  EXPECT_EQ(Device(1).relay, kRelay);
  EXPECT_FALSE(IsFailed(Device(1).state));
  EXPECT_TRUE(host.arpProbes().empty()) << "no check that cannot reach it";
  EXPECT_EQ(recorder.events, std::vector<std::string>{"1 acknowledged through relay"});
  // 20 s is beyond the check time, yet Finish leaves a relayed device as it is.
  now += 20s;
  commissioner.Finish();
  EXPECT_EQ(Device(1).state, DeviceState::kRelayed) << "never turned into \"no answer\" afterwards";
}

TEST_F(CommissionerTest, RelayedDhcpClientIsAnsweredThenAcknowledgedOnceThroughTheRelay) {
  ASSERT_EQ(commissioner.HandleRequest(Relayed(testing::BootpFrame{.chaddr = Mac(1), .options = kDiscover}),
                                       *socket, kFromRelay),
            RequestOutcome::kAnswered);
  EXPECT_EQ(Device(1).state, DeviceState::kAnswered) << "offered, not yet acknowledged";
  for (int copy = 0; copy < 2; ++copy) {  // the client missed the first ACK and asks again
    ASSERT_EQ(commissioner.HandleRequest(Relayed(testing::BootpFrame{.chaddr = Mac(1), .options = kRequestOurs}),
                                         *socket, kFromRelay),
              RequestOutcome::kAnswered);
  }
  Settle();
  // Two ACKs through the relay make one change to kRelayed; the second finds the device already
  // there.
  EXPECT_EQ(Device(1).state, DeviceState::kRelayed);
  EXPECT_TRUE(host.arpProbes().empty());
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"1 answered", "1 acknowledged through relay"}));
  for (const auto& sent : host.sent()) EXPECT_EQ(sent.address, kRelay);
}

TEST_F(CommissionerTest, EveryDeviceAssignedOrRelayedIsAllAnsweredButNotAllAssigned) {
  // Only device 1 is on the segment and answers its probe; devices 2 and 3 come through the relay.
  host.arpByDestination[Entry(1).ip] = FakeHostServices::ArpScript::Answer(Mac(1));
  ASSERT_EQ(commissioner.HandleRequest(BootpRequest(1), *socket), RequestOutcome::kAnswered);
  ASSERT_EQ(commissioner.HandleRequest(Relayed(BootpClient(2)), *socket, kFromRelay), RequestOutcome::kAnswered);
  Settle();
  EXPECT_FALSE(commissioner.AllAnswered()) << "device 3 has not asked";
  ASSERT_EQ(commissioner.HandleRequest(Relayed(BootpClient(3)), *socket, kFromRelay), RequestOutcome::kAnswered);
  // AllAnswered counts relayed devices as answered and AllAssigned does not, so two relayed
  // devices keep the plan from being all assigned.
  EXPECT_TRUE(commissioner.AllAnswered());
  EXPECT_FALSE(commissioner.AllAssigned());
  EXPECT_EQ(commissioner.CountIn(DeviceState::kRelayed), 2u);
}

// A RELEASE or DECLINE counts only from the client we acknowledged, naming
// us: anything else (another server's client, a copy, a forgery with a
// listed MAC) changes nothing and leaves no line in the history.
struct EndingCase {
  const char* label;
  std::vector<std::vector<std::uint8_t>> before;  // the device's requests before it
  std::vector<std::uint8_t> options;              // of the RELEASE or DECLINE
  // kWaiting here means the state must stay as it was before the ending, whatever that was.
  DeviceState expected;
};
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.label; }

class ReleaseAndDecline : public CommissionerTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(ReleaseAndDecline, CountOnlyFromTheClientWeAcknowledged) {
  for (const auto& options : GetParam().before) {
    // The outcomes of the earlier requests are not checked; they only set up the device's round.
    commissioner.HandleRequest(testing::BootpFrame{.chaddr = Mac(1), .options = options}.Bytes(), *socket);
  }
  const DeviceState before = Device(1).state;
  const std::size_t events = recorder.events.size();
  const auto ending = testing::BootpFrame{.ciaddr = kPlanned1, .chaddr = Mac(1), .options = GetParam().options}.Bytes();
  EXPECT_EQ(commissioner.HandleRequest(ending, *socket), RequestOutcome::kNotAnswered);
  EXPECT_EQ(Device(1).state, GetParam().expected == DeviceState::kWaiting ? before : GetParam().expected);
  if (GetParam().expected == DeviceState::kDeclined) {
    EXPECT_EQ(Device(1).failure, plan::AssignFailure::Declined());
  }
  // A change adds exactly one event; a non-change adds none.
  EXPECT_EQ(recorder.events.size(), events + (GetParam().expected == DeviceState::kWaiting ? 0u : 1u));
}

const std::vector<std::uint8_t> kReleaseToUs{53, 1, 7, 54, 4, 192, 168, 77, 1, 255};
const std::vector<std::uint8_t> kReleaseToOther{53, 1, 7, 54, 4, 192, 168, 77, 9, 255};
// A RELEASE without option 54 names no server, so it is not taken as meant for us.
const std::vector<std::uint8_t> kReleaseNamingNobody{53, 1, 7, 255};

// Only the latest ACK counts: after a later DISCOVER's OFFER a RELEASE changes nothing, and a
// BOOTP reply does not let a DECLINE count.
INSTANTIATE_TEST_SUITE_P(
    Commissioner, ReleaseAndDecline,
    ::testing::Values(
        EndingCase{"ReleaseAfterOurAck", {kRequestOurs}, kReleaseToUs, DeviceState::kReleased},
        EndingCase{"DeclineAfterOurAck", {kRequestOurs}, kDecline, DeviceState::kDeclined},
        EndingCase{"ReleaseWithoutAnything", {}, kReleaseToUs, DeviceState::kWaiting},
        EndingCase{"ReleaseAfterOnlyAnOffer", {kDiscover}, kReleaseToUs, DeviceState::kWaiting},
        EndingCase{"ReleaseAfterAnAckThenANewOffer", {kRequestOurs, kDiscover}, kReleaseToUs, DeviceState::kWaiting},
        EndingCase{"ReleaseToAnotherServer", {kRequestOurs}, kReleaseToOther, DeviceState::kWaiting},
        EndingCase{"ReleaseNamingNoServer", {kRequestOurs}, kReleaseNamingNobody, DeviceState::kWaiting},
        EndingCase{"DeclineAfterABootpReply", {std::vector<std::uint8_t>{255}}, kDecline, DeviceState::kWaiting}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CommissionerTest, ReleaseSeenTwiceIsOneChange) {
  ASSERT_EQ(commissioner.HandleRequest(testing::BootpFrame{.chaddr = Mac(1), .options = kRequestOurs}.Bytes(), *socket),
            RequestOutcome::kAnswered);
  // The device's own unicast RELEASE, and the copy a relay agent overheard and forwards.
  const testing::BootpFrame release{.ciaddr = kPlanned1, .chaddr = Mac(1),
                                    .options = std::vector<std::uint8_t>{53, 1, 7, 54, 4, 192, 168, 77, 1, 255}};
  EXPECT_EQ(commissioner.HandleRequest(release.Bytes(), *socket), RequestOutcome::kNotAnswered);
  // The outcome of the forwarded copy is not asserted; it only must not add a second change.
  commissioner.HandleRequest(Relayed(release), *socket, kFromRelay);
  Settle();
  EXPECT_EQ(Device(1).state, DeviceState::kReleased);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"1 answered", "1 released"}));
}

// --- the ARP check

struct CheckCase {
  const char* label;
  FakeHostServices::ArpScript answer;
  DeviceState expected;
  std::optional<wire::MacAddress> conflict;
  std::optional<plan::AssignFailure> failure;  // why it failed, in Write's words
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.label; }

class CheckEnds : public CommissionerTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckEnds, ByWhoAnswersAtThePlannedAddress) {
  // Only probes to device 1's planned address get this scripted answer.
  host.arpByDestination[Entry(1).ip] = GetParam().answer;
  ASSERT_EQ(commissioner.HandleRequest(BootpRequest(1), *socket), RequestOutcome::kAnswered);
  // Probes go on while the check's time lasts, one at a time.
  for (int tick = 0; tick < 4 && Device(1).state == DeviceState::kAnswered; ++tick) {
    // Each tick adds 4 s before polling: an answer at the first poll makes the time to assigned 4
    // s, and silence lasts four ticks, 16 s, past the 15 s check.
    now += 4s;
    Settle();
  }
  EXPECT_EQ(Device(1).state, GetParam().expected);
  EXPECT_EQ(Device(1).conflictMac, GetParam().conflict);
  EXPECT_EQ(Device(1).failure, GetParam().failure);
  // Every probe asks for the planned address from this server's address and waits
  // net::kArpAnswerTime.
  for (const auto& probe : host.arpProbes()) {
    EXPECT_EQ(probe.destination, Entry(1).ip);
    EXPECT_EQ(probe.source, kServer);
    EXPECT_EQ(probe.timeout, net::kArpAnswerTime);
  }
  if (GetParam().expected == DeviceState::kAssigned) {
    EXPECT_EQ(Device(1).timeToAssigned, Clock::duration(4s)) << "from the first request to the answer";
    EXPECT_EQ(host.arpProbes().size(), 1u);
  } else if (GetParam().expected == DeviceState::kNoAnswer) {
    EXPECT_FALSE(Device(1).timeToAssigned);
    EXPECT_EQ(host.arpProbes().size(), 4u) << "probed until the 15 s were over";
  }
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"1 answered", "1 " + std::string(DeviceStateName(GetParam().expected))}));
}

// The device's own MAC ends as assigned; another MAC is a conflict that names it; silence, or
// probes that cannot run, end as no answer, with the reason kept in failure.
INSTANTIATE_TEST_SUITE_P(
    Commissioner, CheckEnds,
    ::testing::Values(
        CheckCase{"OwnMacAnswers", FakeHostServices::ArpScript::Answer(Mac(1)), DeviceState::kAssigned, std::nullopt,
                  std::nullopt},
        CheckCase{"AnotherMacAnswers", FakeHostServices::ArpScript::Answer(Mac(0x77)), DeviceState::kConflict,
                  Mac(0x77), plan::AssignFailure::Held(Mac(0x77))},
        CheckCase{"NobodyAnswers", FakeHostServices::ArpScript::NoAnswer(), DeviceState::kNoAnswer, std::nullopt,
                  plan::AssignFailure::Silent(15s)},
        CheckCase{"ProbesCannotRun", FakeHostServices::ArpScript::Fail(net::ErrorKind::kPermissionDenied),
                  DeviceState::kNoAnswer, std::nullopt, plan::AssignFailure::CheckFailed(net::ErrorKind::kPermissionDenied)}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CommissionerTest, DevicesAreCheckedSideBySide) {
  // Device 1 answers as itself, device 2's address is held by another MAC, and device 3 stays
  // silent.
  host.arpByDestination[Entry(1).ip] = FakeHostServices::ArpScript::Answer(Mac(1));
  host.arpByDestination[Entry(2).ip] = FakeHostServices::ArpScript::Answer(Mac(0x99));
  host.arpByDestination[Entry(3).ip] = FakeHostServices::ArpScript::NoAnswer();
  // The order of requests, 3, 1, 2, does not decide the outcome, since each device has its own
  // check.
  for (std::uint8_t last : {3, 1, 2}) {
    ASSERT_EQ(commissioner.HandleRequest(BootpRequest(last), *socket), RequestOutcome::kAnswered);
  }
  EXPECT_EQ(host.sent().size(), 3u);
  Settle();
  EXPECT_EQ(Device(1).state, DeviceState::kAssigned);
  EXPECT_EQ(Device(2).state, DeviceState::kConflict);
  EXPECT_EQ(Device(3).state, DeviceState::kAnswered) << "still within its time";
  EXPECT_FALSE(commissioner.AllAssigned());

  // After only 2 s, Finish ends device 3's check early, so the silence it records is 2 s, not 15
  // s.
  now += 2s;
  commissioner.Finish();
  EXPECT_EQ(Device(3).state, DeviceState::kNoAnswer) << "a run's end ends the checks under way";
  EXPECT_EQ(Device(3).failure, plan::AssignFailure::Silent(2s)) << "it had the time until the run ended";
}

TEST_F(CommissionerTest, DhcpClientIsCheckedFromItsAckAndEndsWhenItNeverAsks) {
  host.arpByDestination[Entry(1).ip] = FakeHostServices::ArpScript::Answer(Mac(1));
  // Devices 1 and 3 are offered at time 0; an OFFER starts no check.
  ASSERT_EQ(commissioner.HandleRequest(testing::BootpFrame{.chaddr = Mac(1), .options = kDiscover}.Bytes(), *socket),
            RequestOutcome::kAnswered);
  ASSERT_EQ(commissioner.HandleRequest(testing::BootpFrame{.chaddr = Mac(3), .options = kDiscover}.Bytes(), *socket),
            RequestOutcome::kAnswered);
  now += 1s;
  Settle();
  EXPECT_EQ(Device(1).state, DeviceState::kAnswered) << "no check before the ACK";
  ASSERT_EQ(commissioner.HandleRequest(testing::BootpFrame{.chaddr = Mac(1), .options = kRequestOurs}.Bytes(), *socket),
            RequestOutcome::kAnswered);
  now += 1s;
  Settle();
  EXPECT_EQ(Device(1).state, DeviceState::kAssigned);
  EXPECT_EQ(Device(1).timeToAssigned, Clock::duration(2s)) << "from the DISCOVER";

  now += 14s;  // device 3 took another server's offer
  // Poll alone, at 16 s, ends device 3: offered at 0 and not followed by a REQUEST, it fails after
  // 15 s without any probe.
  commissioner.Poll();
  EXPECT_EQ(Device(3).state, DeviceState::kNoAnswer);
  EXPECT_EQ(Device(3).failure, plan::AssignFailure::NoRequest(15s));
  // The only probe is device 1's; device 3 was not probed.
  ASSERT_EQ(host.arpProbes().size(), 1u);
  EXPECT_EQ(host.arpProbes()[0].destination, Entry(1).ip);
}

// After our OFFER the device asks another server (192.168.77.9) for its
// lease: its round ends at once, naming that server. A device we have not
// answered is left alone; asked again, it starts a new round.
TEST_F(CommissionerTest, RequestToAnotherServerAfterOurAnswerEndsTheRoundNamingIt) {
  // The rival's MAC is found in the host's ARP table and named in the failure.
  const net::Ipv4Address rival(192, 168, 77, 9);
  net::ArpEntry neighbour;
  neighbour.address = rival;
  neighbour.physicalAddressLength = 6;
  neighbour.physicalAddress = {0x02, 0x00, 0x00, 0x00, 0x00, 0x09};
  host.arpTable = {neighbour};
  const std::vector<std::uint8_t> toRival{53, 1, 3, 54, 4, 192, 168, 77, 9, 50, 4, 192, 168, 77, 100, 255};

  // Device 3 has not been answered, so its REQUEST to the rival is not ours to act on and changes
  // nothing.
  EXPECT_EQ(commissioner.HandleRequest(testing::BootpFrame{.chaddr = Mac(3), .options = toRival}.Bytes(), *socket),
            RequestOutcome::kNotAnswered);
  EXPECT_EQ(Device(3).state, DeviceState::kWaiting) << "not answered yet: none of ours";

  ASSERT_EQ(commissioner.HandleRequest(testing::BootpFrame{.chaddr = Mac(1), .options = kDiscover}.Bytes(), *socket),
            RequestOutcome::kAnswered);
  // After our OFFER, device 1's REQUEST to the rival ends its round as kOtherServer, which counts
  // as failed.
  EXPECT_EQ(commissioner.HandleRequest(testing::BootpFrame{.chaddr = Mac(1), .options = toRival}.Bytes(), *socket),
            RequestOutcome::kNotAnswered);
  EXPECT_EQ(Device(1).state, DeviceState::kOtherServer);
  EXPECT_TRUE(IsFailed(Device(1).state));
  EXPECT_EQ(Device(1).failure, plan::AssignFailure::OtherServer(rival, wire::MacAddress{0x02, 0x00, 0x00, 0x00, 0x00, 0x09}));
  EXPECT_EQ(host.sent().size(), 1u) << "the other server's client gets nothing from us";

  // A new DISCOVER starts a fresh round and clears the failure.
  ASSERT_EQ(commissioner.HandleRequest(testing::BootpFrame{.chaddr = Mac(1), .options = kDiscover}.Bytes(), *socket),
            RequestOutcome::kAnswered);
  EXPECT_EQ(Device(1).state, DeviceState::kAnswered);
  EXPECT_EQ(Device(1).failure, std::nullopt);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"1 answered", "1 failed: other server", "1 answered"}));
}

TEST_F(CommissionerTest, RepeatedRequestIsAnsweredWithoutANewCheck) {
  // The second request comes 1 s later with xid 2; the reply echoes that xid, but the round and
  // its check are not restarted, so no second event follows.
  ASSERT_EQ(commissioner.HandleRequest(BootpRequest(1, 1), *socket), RequestOutcome::kAnswered);
  now += 1s;
  ASSERT_EQ(commissioner.HandleRequest(BootpRequest(1, 2), *socket), RequestOutcome::kAnswered);
  Settle();
  EXPECT_EQ(host.sent().size(), 2u);
  EXPECT_EQ(wire::BootpMessage::FromDatagram(host.sent()[1].bytes).xid(), 2u);
  EXPECT_EQ(Device(1).requests, 2);
  EXPECT_EQ(recorder.events, std::vector<std::string>{"1 answered"});
}

TEST_F(CommissionerTest, DeviceThatAsksAgainAfterItsEndIsAnsweredAndCheckedAgain) {
  host.arpByDestination[Entry(1).ip] = FakeHostServices::ArpScript::Answer(Mac(1));
  ASSERT_EQ(commissioner.HandleRequest(BootpRequest(1), *socket), RequestOutcome::kAnswered);
  // At 2 s the check finds device 1, and the device is assigned.
  now += 2s;
  Settle();
  ASSERT_EQ(Device(1).state, DeviceState::kAssigned);
  EXPECT_FALSE(commissioner.AllAssigned()) << "two more devices are planned";

  // Power cycled: asks again a minute later, takes its address 3 s after that.
  now += 60s;
  ASSERT_EQ(commissioner.HandleRequest(BootpRequest(1), *socket), RequestOutcome::kAnswered);
  EXPECT_EQ(Device(1).state, DeviceState::kAnswered);
  // A new round clears the earlier time to assigned until the new check ends.
  EXPECT_FALSE(Device(1).timeToAssigned);
  now += 3s;
  Settle();
  EXPECT_EQ(Device(1).state, DeviceState::kAssigned);
  EXPECT_EQ(Device(1).timeToAssigned, Clock::duration(3s)) << "timed from the new round's first request";
  EXPECT_EQ(host.sent().size(), 2u);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"1 answered", "1 assigned", "1 answered", "1 assigned"}));
}

}  // namespace
}  // namespace tarnwick::server
