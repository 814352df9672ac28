// "Write" for DHCP clients, over the fake host services: a scripted client
// answers each reply as the paint after it is dispatched, as a device would
// while the dialog only paints.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <span>
#include <thread>
#include <functional>
#include <optional>
#include <vector>

#include "support/bootp_frames.h"
#include "support/fake_dialog.h"
#include "server/address_assignment.h"
#include "server/arp_probe_pool.h"
#include "server/commissioner.h"
#include "server/dhcp_exchange.h"
#include "support/fake_host_services.h"
#include "support/poll.h"
#include "wire/dhcp_message.h"
#include "wire/parse_count.h"

namespace tarnwick::server {
namespace {

using namespace std::chrono_literals;
using testing::FakeDialog;
using testing::FakeHostServices;
using Op = FakeHostServices::Op;
using ArpScript = FakeHostServices::ArpScript;
using Bytes = std::vector<std::uint8_t>;

// Both MACs have 0x02 as their first octet, the locally administered bit. kDevice is the device
// the dialog writes, and kOther is a second client whose traffic must never be taken for
// kDevice's.
constexpr wire::MacAddress kDevice{0x02, 0x00, 0x00, 0xaa, 0xbb, 0xcc};
constexpr wire::MacAddress kOther{0x02, 0x00, 0x00, 0x11, 0x22, 0x33};
const net::Ipv4Address kServer(192, 168, 77, 1);
const net::Ipv4Address kTyped(192, 168, 77, 50);
const net::Ipv4Address kElsewhere(10, 1, 1, 1);

// A client's message: header, cookie, option 53, `options`, end; 300 bytes.
tarnwick::testing::BootpFrame MessageFrame(const wire::MacAddress& mac, std::uint32_t xid, wire::DhcpType type,
                                           Bytes options = {}, net::Ipv4Address ciaddr = {}) {
  // Option 53 (code, length 1, type) always comes first. The caller's options follow verbatim,
  // then the end option. For example, a DISCOVER with {57, 2, 0x05, 0xdc} also carries a maximum
  // message size of 1500.
  Bytes all{53, 1, static_cast<std::uint8_t>(type)};
  all.insert(all.end(), options.begin(), options.end());
  all.push_back(tarnwick::testing::BootpFrame::kEndOption);
  // 300 bytes, or as many as the options need.
  return {.xid = xid, .ciaddr = ciaddr, .chaddr = mac, .options = all};
}
// Message is MessageFrame already serialised, for tests that need no header field beyond xid,
// chaddr and ciaddr.
Bytes Message(const wire::MacAddress& mac, std::uint32_t xid, wire::DhcpType type, Bytes options = {},
              net::Ipv4Address ciaddr = {}) {
  return MessageFrame(mac, xid, type, std::move(options), ciaddr).Bytes();
}
// Option builds a four-byte address option in network order. For example, Option(54, kServer) is
// {54, 4, 192, 168, 77, 1}, a server identifier, and code 50 gives a requested address.
Bytes Option(std::uint8_t code, net::Ipv4Address a) {
  return {code, 4, a.octets()[0], a.octets()[1], a.octets()[2], a.octets()[3]};
}
// Join takes its first argument by value, so the caller's vector is left untouched and the result
// can be nested, as in Join(Join(a, b), c).
Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Xid reads the transaction id from the header. TypeOf yields option 53, or nullopt when there is
// none, as for a BOOTP frame without a cookie.
std::uint32_t Xid(const Bytes& d) { return wire::BootpMessage::FromDatagram(d).xid(); }
std::optional<wire::DhcpType> TypeOf(const Bytes& d) { return wire::ReadDhcpOptions(d).messageType; }

// What the device sends after one of our replies: nothing, or some datagrams.
using Responder = std::function<std::vector<Bytes>(const Bytes& reply)>;

// A listener on lan0 (192.168.77.1) that holds the device's first message as
// its row, a dialog filled in for 192.168.77.50/25 via 192.168.77.1, and a
// clock that moves 50 ms each time it is read.
class DhcpWriteTest : public ::testing::Test {
 protected:
  // The order matters. The adapter must exist before nics.Refresh so the combo box lists lan0. The
  // first message is read by the second tick, and only then can the dialog name a row that exists.
  // An ASSERT here aborts only Start, so a test that calls it still runs on.
  void Start(const Bytes& first) {
    // lan0 is an Ethernet adapter that is up, with a 6-byte hardware address and kServer as its
    // first unicast address. This is the one adapter the listener can bind to.
    net::AdapterInfo lan;
    lan.interfaceIndex = 2;
    lan.interfaceType = net::kInterfaceEthernet;
    lan.operStatus = net::kOperUp;
    lan.hardwareAddressLength = 6;
    lan.friendlyName = "lan0";
    lan.description = "Test Ethernet Adapter";
    lan.firstUnicast = kServer;
    host.adapters = {lan};
    nics.Refresh();
    // front() is lan0's entry because host.adapters holds that single adapter.
    dialog.adapterText = AdapterComboItems(nics).front();
    SetIpText(dialog.server, "192.168.77.1");
    // The first tick runs with nothing queued. The device's first message is then delivered and
    // the second tick reads it into the client table.
    listener.RestartListening();
    listener.Tick();
    ASSERT_TRUE(host.Deliver(first));
    listener.Tick();
    ASSERT_NE(table.FindClient(kDevice), nullptr);
    dialog.macText = "02:00:00:aa:bb:cc";
    SetIpText(dialog.client, "192.168.77.50");
    SetIpText(dialog.mask, "255.255.255.128");
    SetIpText(dialog.gatewayField, "192.168.77.1");
    // Events and messages from setup are dropped so each test sees only what Write itself
    // produces.
    dialog.events.clear();
    dialog.messages.clear();
    // Each reply sent is answered at the next paint.
    dialog.onPaint = [this] {
      // answered_ makes each sent reply get answered exactly once, however often the dialog
      // paints. The index advances before the responder is checked, so with no responder (silence)
      // replies are skipped rather than piling up. An ASSERT in the loop returns only from this
      // lambda.
      while (answered_ < host.sent().size()) {
        const Bytes reply = host.sent()[answered_++].bytes;
        if (!responder) continue;
        for (auto& d : responder(reply)) ASSERT_TRUE(host.Deliver(std::move(d)));
      }
    };
  }

  // A reply without option 53 maps to DhcpType{0}. That matches no real type, so it shows up as a
  // mismatch instead of being dropped from the list.
  std::vector<wire::DhcpType> SentTypes() const {
    std::vector<wire::DhcpType> types;
    for (const auto& s : host.sent()) types.push_back(TypeOf(s.bytes).value_or(wire::DhcpType{0}));
    return types;
  }

  // Members are built in declaration order, and each later one takes earlier ones by reference.
  // The table's time of day is pinned at 08:15.
  FakeHostServices host;
  net::CNICUtil nics{host};
  ClientTable table{host, [] { return plan::TimeOfDay{8, 15, 0}; }};
  FakeDialog dialog;
  RequestListener listener{host, nics, table, dialog};
  // now starts at the clock's epoch, and the assignment's clock adds 50 ms on every read. Elapsed
  // time therefore counts the Write's clock reads, not wall time. For example, 200 reads make the
  // 10-s wait.
  std::chrono::steady_clock::time_point now{};
  AddressAssignment assignment{host, nics, table, listener, dialog, [this] { return now += 50ms; }};
  // An empty responder means the device never answers.
  Responder responder;

 private:
  // answered_ is the index of the next entry in host.sent() that onPaint has not yet shown to the
  // responder.
  std::size_t answered_ = 0;
};

TEST_F(DhcpWriteTest, DiscoverGetsOfferThenRequestGetsAckThenArpCheck) {
  // The discover carries option 57 as well, to check that an extra option does not change the
  // 300-byte replies.
  Start(Message(kDevice, 0x1111, wire::DhcpType::kDiscover, {57, 2, 0x05, 0xdc}));
  // With every ARP probe answered by kDevice's MAC, the check after the ACK succeeds on its first
  // probe.
  host.arpDefault = ArpScript::Answer(kDevice);
  // The device answers only the OFFER. It requests the offered yiaddr from kServer, as a client in
  // SELECTING state would.
  responder = [](const Bytes& reply) -> std::vector<Bytes> {
    if (TypeOf(reply) != wire::DhcpType::kOffer) return {};
    return {Message(kDevice, Xid(reply), wire::DhcpType::kRequest,
                    Join(Option(54, kServer), Option(50, wire::BootpMessage::FromDatagram(reply).yiaddr())))};
  };

  assignment.Write();

  EXPECT_EQ(SentTypes(), (std::vector<wire::DhcpType>{wire::DhcpType::kOffer, wire::DhcpType::kAck}));
  // The OFFER and the ACK alike go as broadcasts to the client port 68. Each is padded to 300
  // bytes, echoes the discover's xid, and names kTyped and kServer.
  for (const auto& sent : host.sent()) {
    EXPECT_EQ(sent.address, net::Ipv4Address(255, 255, 255, 255));
    EXPECT_EQ(sent.port, 68);
    EXPECT_EQ(sent.bytes.size(), 300u);
    EXPECT_EQ(Xid(sent.bytes), 0x1111u);
    const wire::BootpMessage m = wire::BootpMessage::FromDatagram(sent.bytes);
    EXPECT_EQ(m.yiaddr(), kTyped);
    EXPECT_EQ(m.siaddr(), kServer);
    EXPECT_EQ(m.hardwareAddress(), kDevice);
    EXPECT_EQ(wire::ReadDhcpOptions(sent.bytes).serverIdentifier, kServer);
  }
  EXPECT_EQ(dialog.messages, (std::vector<std::string>{"", "Checking IP.", "Checking IP..", "New IP Assigned"}))
      << "the wait's progress, then the ARP check's";
  ASSERT_EQ(host.arpProbes().size(), 1u);
  EXPECT_EQ(host.arpProbes()[0].destination, kTyped);
  EXPECT_EQ(host.arpProbes()[0].source, kServer);
  // The Write first clears the message, then turns busy on, and it ends with busy off.
  EXPECT_EQ(dialog.events.front(), "message:");
  EXPECT_EQ(dialog.events[1], "busy:on");
  EXPECT_EQ(dialog.events.back(), "busy:off");
  EXPECT_LE(host.longestWait(), std::chrono::microseconds(100ms)) << "the wait comes back to paint";
}

// Write hands a DHCP client the DNS servers and domain name in its OFFER and
// its ACK alike.
TEST_F(DhcpWriteTest, OfferAndAckCarryTheDnsServersAndDomainName) {
  // No option 57 here, so the two DNS options have to fit in the default reply size.
  Start(Message(kDevice, 0x1112, wire::DhcpType::kDiscover));
  // The source gets the device's MAC and returns two DNS servers and a domain name.
  assignment.SetNameServiceSource([](const wire::MacAddress&) {
    return wire::NameService{{net::Ipv4Address(192, 168, 77, 2), net::Ipv4Address(10, 0, 0, 53)}, "plant.example"};
  });
  host.arpDefault = ArpScript::Answer(kDevice);
  responder = [](const Bytes& reply) -> std::vector<Bytes> {
    if (TypeOf(reply) != wire::DhcpType::kOffer) return {};
    // The requested address is kTyped directly, which matches what the dialog offered.
    return {Message(kDevice, Xid(reply), wire::DhcpType::kRequest, Join(Option(54, kServer), Option(50, kTyped)))};
  };
  assignment.Write();
  ASSERT_EQ(SentTypes(), (std::vector<wire::DhcpType>{wire::DhcpType::kOffer, wire::DhcpType::kAck}));
  EXPECT_EQ(dialog.message, kAssignedMessage);
  for (const auto& sent : host.sent()) {
    const std::string text(sent.bytes.begin(), sent.bytes.end());
    // The replies' raw bytes are searched for option 6 with length 8 (two addresses), and for
    // option 15 with length 13, which is the length of "plant.example".
    EXPECT_NE(text.find(std::string{6, 8, char(192), char(168), 77, 2, 10, 0, 0, 53}), std::string::npos);
    EXPECT_NE(text.find(std::string{15, 13} + "plant.example"), std::string::npos);
  }
}

// One way a Write can end. sent is the reply types expected, and finalText is both the dialog's
// last message and the outcome's.
struct EndCase {
  const char* name;
  Responder responder;  // to the OFFER
  std::vector<wire::DhcpType> sent;
  const char* finalText;
};

class DhcpWriteEndTest : public DhcpWriteTest, public ::testing::WithParamInterface<EndCase> {};

// All cases start from the same stored DISCOVER with xid 0x2222, and every ARP probe is answered.
// Only the responder differs.
TEST_P(DhcpWriteEndTest, EndsAsTheClientAnswers) {
  Start(Message(kDevice, 0x2222, wire::DhcpType::kDiscover));
  host.arpDefault = ArpScript::Answer(kDevice);
  responder = GetParam().responder;
  std::vector<WriteOutcome> outcomes;
  assignment.SetOutcomeObserver([&](const WriteOutcome& outcome) { outcomes.push_back(outcome); });

  assignment.Write();

  EXPECT_EQ(SentTypes(), GetParam().sent);
  EXPECT_EQ(dialog.message, GetParam().finalText);
  ASSERT_EQ(outcomes.size(), 1u) << "one report per Write";
  EXPECT_EQ(outcomes[0].message, GetParam().finalText);
  // Only the success text counts as assigned, and the check below requires a failure reason
  // exactly when nothing was assigned.
  EXPECT_EQ(outcomes[0].assigned, std::string(GetParam().finalText) == "New IP Assigned");
  EXPECT_EQ(outcomes[0].failure.has_value(), !outcomes[0].assigned) << "every failure says why";
  if (outcomes[0].failure) {
    EXPECT_EQ(WriteFailureMessage(*outcomes[0].failure), GetParam().finalText);
  }
  EXPECT_EQ(outcomes[0].mac, kDevice);
  EXPECT_EQ(outcomes[0].ip, kTyped);
  // A Write that ends without an ACK never starts the ARP check. After an ACK, the first probe is
  // answered, so there is exactly one.
  const bool acked = !GetParam().sent.empty() && GetParam().sent.back() == wire::DhcpType::kAck;
  EXPECT_EQ(host.arpProbes().size(), acked ? 1u : 0u) << "the ARP check follows an ACK only";
  EXPECT_FALSE(dialog.busy);
}

// Answer turns a maker into a responder that answers each OFFER with one datagram and stays silent
// for every other reply. make is captured by copy.
Responder Answer(std::function<Bytes(const Bytes& offer)> make) {
  return [make](const Bytes& reply) -> std::vector<Bytes> {
    if (TypeOf(reply) != wire::DhcpType::kOffer) return {};
    return {make(reply)};
  };
}

// The cases cover a REQUEST to another server, one for another address, a DECLINE, silence (a null
// responder), a renewing REQUEST by ciaddr without option 54, another MAC's REQUEST, and a missed
// offer.
INSTANTIATE_TEST_SUITE_P(
    Dhcp, DhcpWriteEndTest,
    ::testing::Values(
        EndCase{"request_for_another_server",
                Answer([](const Bytes& o) {
                  // The REQUEST names kElsewhere as its server, so the Write sends no ACK and the
                  // failure text names that server.
                  return Message(kDevice, Xid(o), wire::DhcpType::kRequest, Join(Option(54, kElsewhere), Option(50, kTyped)));
                }),
                {wire::DhcpType::kOffer}, "Assigning IP failed\nthe device chose the DHCP server 10.1.1.1"},
        EndCase{"request_for_another_address",
                Answer([](const Bytes& o) {
                  // The server identifier is ours, but the requested address is not the one
                  // offered.
                  return Message(kDevice, Xid(o), wire::DhcpType::kRequest, Join(Option(54, kServer), Option(50, kElsewhere)));
                }),
                {wire::DhcpType::kOffer}, "Assigning IP failed\nthe device asked for another address (10.1.1.1)"},
        EndCase{"decline",
                Answer([](const Bytes& o) {
                  // A DECLINE right after the OFFER ends the Write before any ACK.
                  return Message(kDevice, Xid(o), wire::DhcpType::kDecline, Join(Option(54, kServer), Option(50, kTyped)));
                }),
                {wire::DhcpType::kOffer}, "Assigning IP failed\nthe device declined the address (another device answers for it)"},
        EndCase{"silence", nullptr, {wire::DhcpType::kOffer}, "Assigning IP failed\nthe device did not ask again within 10 s"},
        EndCase{"request_by_ciaddr_without_server_identifier",
                Answer([](const Bytes& o) { return Message(kDevice, Xid(o), wire::DhcpType::kRequest, {}, kTyped); }),
                {wire::DhcpType::kOffer, wire::DhcpType::kAck}, "New IP Assigned"},
        EndCase{"another_devices_request_is_not_taken_for_ours",
                Answer([](const Bytes& o) {
                  // The REQUEST reuses the offered xid but carries kOther's MAC. It must not
                  // complete the Write, which therefore runs out its whole wait.
                  return Message(kOther, Xid(o), wire::DhcpType::kRequest, Join(Option(54, kServer), Option(50, kTyped)));
                }),
                {wire::DhcpType::kOffer}, "Assigning IP failed\nthe device did not ask again within 10 s"},
        EndCase{"missed_offer_new_discover_is_offered_again",
                [](const Bytes& reply) -> std::vector<Bytes> {
                  // The first OFFER carries 0x2222. The device behaves as though it missed it and
                  // starts over with 0x3333, so a second OFFER follows. That one is answered with
                  // a REQUEST naming only option 50.
                  if (TypeOf(reply) != wire::DhcpType::kOffer) return {};
                  if (Xid(reply) == 0x2222) return {Message(kDevice, 0x3333, wire::DhcpType::kDiscover)};
                  return {Message(kDevice, Xid(reply), wire::DhcpType::kRequest, Option(50, kTyped))};
                },
                {wire::DhcpType::kOffer, wire::DhcpType::kOffer, wire::DhcpType::kAck}, "New IP Assigned"}),
    [](const auto& info) { return std::string(info.param.name); });

// There is no responder and no ARP script, so the Write runs its whole wait. The failure text
// names 10 s.
TEST_F(DhcpWriteTest, SilenceEndsWithinTheWaitAndKeepsPainting) {
  Start(Message(kDevice, 0x2222, wire::DhcpType::kDiscover));
  assignment.Write();
  const std::vector<std::string> expected{"",
                                          "Checking IP.",
                                          "Checking IP..",
                                          "Checking IP...",
                                          "Checking IP....",
                                          "Checking IP.....",
                                          "Checking IP.",
                                          "Checking IP..",
                                          "Checking IP...",
                                          "Checking IP....",
                                          "Checking IP.....",
                                          "Assigning IP failed\nthe device did not ask again within 10 s"};
  EXPECT_EQ(dialog.messages, expected) << "one progress step per second of the ten-second wait";
  // Elapsed time is at least the wait and at most four extra 50-ms clock reads beyond it.
  EXPECT_GE(now - std::chrono::steady_clock::time_point{}, DhcpExchange::kWait);
  EXPECT_LE(now - std::chrono::steady_clock::time_point{}, DhcpExchange::kWait + 200ms);
}

// A DISCOVER broadcast from 0.0.0.0 that names a far giaddr and ciaddr:
// every reply stays on the segment. The device's own REQUEST from the
// written address, with that address as ciaddr, is answered there.
TEST_F(DhcpWriteTest, RepliesLeaveTheSegmentOnlyForTheDeviceAtItsWrittenAddress) {
  auto discover = MessageFrame(kDevice, 0x1212, wire::DhcpType::kDiscover, {}, net::Ipv4Address(10, 99, 0, 8));
  discover.giaddr = net::Ipv4Address(10, 99, 0, 9);
  Start(discover.Bytes());
  host.arpDefault = ArpScript::Answer(kDevice);
  // The responder delivers the REQUEST itself, unicast from kTyped:68 to kServer, and returns
  // nothing. EXPECT rather than ASSERT is needed here because an ASSERT can only stand in a
  // function returning void.
  responder = [this](const Bytes& reply) -> std::vector<Bytes> {
    if (TypeOf(reply) != wire::DhcpType::kOffer) return {};
    // Renewing from the written address: unicast there is right.
    EXPECT_TRUE(host.Deliver(Message(kDevice, Xid(reply), wire::DhcpType::kRequest, {}, kTyped),
                             FakeHostServices::UnicastFrom(kTyped, 68, kServer)));
    return {};
  };
  assignment.Write();
  EXPECT_EQ(SentTypes(), (std::vector<wire::DhcpType>{wire::DhcpType::kOffer, wire::DhcpType::kAck}));
  ASSERT_EQ(host.sent().size(), 2u);
  EXPECT_EQ(host.sent()[0].address, net::Ipv4Address(255, 255, 255, 255));
  EXPECT_EQ(host.sent()[0].port, 68);
  // The ACK answers a client already at the written address, so it goes unicast to kTyped:68.
  EXPECT_EQ(host.sent()[1].address, kTyped);
  EXPECT_EQ(host.sent()[1].port, 68);
  EXPECT_EQ(dialog.message, "New IP Assigned");
}

// A device (or someone in its name) that floods DISCOVERs during the wait
// gets a burst of four OFFERs, then four a second.
TEST_F(DhcpWriteTest, OffersToAFloodingDeviceAreLimited) {
  Start(Message(kDevice, 0x1313, wire::DhcpType::kDiscover));
  // Each OFFER draws 20 new DISCOVERs, with xid one above the reply's. Without a limit, the number
  // of replies would multiply with every paint.
  responder = [](const Bytes& reply) -> std::vector<Bytes> {
    if (TypeOf(reply) != wire::DhcpType::kOffer) return {};
    // There is no REQUEST and no ARP script, so the Write fails on silence.
    return std::vector<Bytes>(20, Message(kDevice, Xid(reply) + 1, wire::DhcpType::kDiscover));
  };
  assignment.Write();
  EXPECT_EQ(dialog.message, "Assigning IP failed\nthe device did not ask again within 10 s");
  // Four at once, then four a second over the 10-s wait (the test's clock
  // moves 50 ms a look); one for every DISCOVER would be thousands.
  EXPECT_EQ(host.sent().size(), 4u + 40u);
}

TEST_F(DhcpWriteTest, OtherDevicesRequestsDuringTheWaitLandInTheTable) {
  Start(Message(kDevice, 0x4444, wire::DhcpType::kDiscover));
  host.arpDefault = ArpScript::Answer(kDevice);
  // Besides kDevice's REQUEST, one paint brings a DISCOVER and a plain BOOTP request from kOther,
  // plus a 3-byte datagram whose op byte is 2.
  responder = [](const Bytes& reply) -> std::vector<Bytes> {
    if (TypeOf(reply) != wire::DhcpType::kOffer) return {};
    // a BOOTP client's plain request
    const Bytes bootp = tarnwick::testing::BootpFrame{.chaddr = kOther, .options = std::nullopt}.Bytes();
    return {Message(kOther, 0x99, wire::DhcpType::kDiscover), bootp, Bytes{2, 0, 0},  // a reply: not a request
            Message(kDevice, Xid(reply), wire::DhcpType::kRequest, Option(50, kTyped))};
  };

  assignment.Write();

  EXPECT_EQ(dialog.message, "New IP Assigned");
  // The 3-byte datagram adds no row and no count. kOther has 2 requests (DISCOVER and BOOTP), and
  // kDevice has 2 (the stored DISCOVER and the REQUEST).
  ASSERT_EQ(table.size(), 2u);
  const ClientRecord* other = table.FindClient(kOther);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->requestCount, 2);
  EXPECT_EQ(other->message.op(), wire::kBootReply);
  EXPECT_EQ(table.FindClient(kDevice)->requestCount, 2) << "the device's own REQUEST is counted as the tick would";
  EXPECT_EQ(SentTypes(), (std::vector<wire::DhcpType>{wire::DhcpType::kOffer, wire::DhcpType::kAck}));
}

TEST_F(DhcpWriteTest, TickDuringTheWaitLeavesTheSocketAlone) {
  Start(Message(kDevice, 0x5555, wire::DhcpType::kDiscover));
  // readsByTick starts at -1, so a responder that never ran cannot pass as zero reads.
  int readsByTick = -1;
  responder = [&](const Bytes& reply) -> std::vector<Bytes> {
    if (TypeOf(reply) != wire::DhcpType::kOffer) return {};
    ([&] { ASSERT_TRUE(host.Deliver(Message(kOther, 1, wire::DhcpType::kDiscover))); })();
    const int before = host.calls(Op::Receive);
    // This tick comes while the Write owns the socket. Its Receive calls are counted against the
    // fake's running total.
    listener.Tick();  // a tick that came anyway
    readsByTick = host.calls(Op::Receive) - before;
    return {};
  };
  assignment.Write();
  EXPECT_EQ(readsByTick, 0);
  EXPECT_NE(table.FindClient(kOther), nullptr) << "the exchange read it instead";
}

// options are those of the stored REQUEST. It carries no server identifier, as an INIT-REBOOT
// request would, so only option 50 decides.
struct RebootCase {
  const char* name;
  Bytes options;  // of the stored REQUEST
  std::vector<wire::DhcpType> sent;
};

class InitRebootTest : public DhcpWriteTest, public ::testing::WithParamInterface<RebootCase> {};

TEST_P(InitRebootTest, OldAddressIsRefusedAndTheNewDiscoverIsServed) {
  Start(Message(kDevice, 0x7777, wire::DhcpType::kRequest, GetParam().options));
  host.arpDefault = ArpScript::Answer(kDevice);
  // A NAK is answered with a fresh DISCOVER, 0x8888, and the OFFER that follows with a REQUEST for
  // kTyped. A reply lacking option 53 falls to the default and gets nothing.
  responder = [](const Bytes& reply) -> std::vector<Bytes> {
    switch (TypeOf(reply).value_or(wire::DhcpType{0})) {
      case wire::DhcpType::kNak:
        return {Message(kDevice, 0x8888, wire::DhcpType::kDiscover)};
      case wire::DhcpType::kOffer:
        return {Message(kDevice, Xid(reply), wire::DhcpType::kRequest, Join(Option(54, kServer), Option(50, kTyped)))};
      default:
        return {};
    }
  };

  assignment.Write();

  EXPECT_EQ(SentTypes(), GetParam().sent);
  EXPECT_EQ(dialog.message, "New IP Assigned");
  // The first reply answers the stored REQUEST and echoes its xid, 0x7777.
  const Bytes& first = host.sent().front().bytes;
  EXPECT_EQ(Xid(first), 0x7777u);
  if (TypeOf(first) == wire::DhcpType::kNak) {
    // The NAK names no address: yiaddr, siaddr and ciaddr are all zero.
    const wire::BootpMessage nak = wire::BootpMessage::FromDatagram(first);
    EXPECT_EQ(nak.yiaddr(), net::Ipv4Address());
    EXPECT_EQ(nak.siaddr(), net::Ipv4Address());
    EXPECT_EQ(nak.ciaddr(), net::Ipv4Address());
    EXPECT_EQ(Xid(host.sent()[1].bytes), 0x8888u) << "the OFFER answers the new DISCOVER";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Dhcp, InitRebootTest,
    ::testing::Values(RebootCase{"old_address", Option(50, kElsewhere),
                                 {wire::DhcpType::kNak, wire::DhcpType::kOffer, wire::DhcpType::kAck}},
                      RebootCase{"typed_address_is_acknowledged_at_once", Option(50, kTyped), {wire::DhcpType::kAck}},
                      RebootCase{"typed_address_is_acknowledged_after_a_long_parameter_list", [] {
                                   // Options 54 and 50 lie past byte 300: decided on the whole datagram.
                                   Bytes options{55, 200};
                                   // The header (236 bytes) plus cookie (4) plus option 53 (3)
                                   // plus this option (202) reach 445, so option 54 begins at byte
                                   // 445.
                                   for (int i = 1; i <= 200; ++i) options.push_back(static_cast<std::uint8_t>(i));
                                   return Join(Join(options, Option(54, kServer)), Option(50, kTyped));
                                 }(),
                                 {wire::DhcpType::kAck}}),
    [](const auto& info) { return std::string(info.param.name); });

// A client that took another server's offer is not refused (RFC 2131 4.3.2):
// the Write waits for it to start over.
TEST_F(DhcpWriteTest, StoredRequestToAnotherServerIsNotRefused) {
  // Because it names kElsewhere, the stored REQUEST gets neither NAK nor ACK. The Write answers
  // only the DISCOVER 0x8888 queued before it starts.
  Start(Message(kDevice, 0x7777, wire::DhcpType::kRequest, Join(Option(54, kElsewhere), Option(50, kTyped))));
  host.arpDefault = ArpScript::Answer(kDevice);
  responder = [](const Bytes& reply) -> std::vector<Bytes> {
    if (TypeOf(reply) != wire::DhcpType::kOffer) return {};
    return {Message(kDevice, Xid(reply), wire::DhcpType::kRequest, Join(Option(54, kServer), Option(50, kTyped)))};
  };
  ASSERT_TRUE(host.Deliver(Message(kDevice, 0x8888, wire::DhcpType::kDiscover)));  // it starts over later
  assignment.Write();
  EXPECT_EQ(SentTypes(), (std::vector<wire::DhcpType>{wire::DhcpType::kOffer, wire::DhcpType::kAck}));
  EXPECT_EQ(Xid(host.sent().front().bytes), 0x8888u);
  EXPECT_EQ(dialog.message, "New IP Assigned");
}

// A stored DECLINE, RELEASE or INFORM is no request for an address: nothing
// is offered to it, only to the DISCOVER that follows.
class StoredNonRequestTest : public DhcpWriteTest, public ::testing::WithParamInterface<wire::DhcpType> {};

TEST_P(StoredNonRequestTest, IsNeverOffered) {
  // The stored message carries ciaddr kElsewhere. A DISCOVER with xid 0x5555 is queued behind it
  // and is the only message that gets an OFFER.
  Start(Message(kDevice, 0x4444, GetParam(), {}, kElsewhere));
  host.arpDefault = ArpScript::Answer(kDevice);
  responder = Answer([](const Bytes& o) { return Message(kDevice, Xid(o), wire::DhcpType::kRequest, Option(50, kTyped)); });
  ASSERT_TRUE(host.Deliver(Message(kDevice, 0x5555, wire::DhcpType::kDiscover)));
  assignment.Write();
  EXPECT_EQ(SentTypes(), (std::vector<wire::DhcpType>{wire::DhcpType::kOffer, wire::DhcpType::kAck}));
  for (const auto& sent : host.sent()) EXPECT_EQ(Xid(sent.bytes), 0x5555u) << "answered the stored message";
  EXPECT_EQ(dialog.message, "New IP Assigned");
}

INSTANTIATE_TEST_SUITE_P(Dhcp, StoredNonRequestTest,
                         ::testing::Values(wire::DhcpType::kDecline, wire::DhcpType::kRelease, wire::DhcpType::kInform));

// The first NAK makes the device repeat the same init-reboot REQUEST. The second NAK makes it send
// a DISCOVER.
TEST_F(DhcpWriteTest, RepeatedInitRebootRequestIsRefusedAgain) {
  Start(Message(kDevice, 0x7777, wire::DhcpType::kRequest, Option(50, kElsewhere)));
  host.arpDefault = ArpScript::Answer(kDevice);
  int naks = 0;
  responder = [&](const Bytes& reply) -> std::vector<Bytes> {
    // ++naks runs only for NAKs because of &&, so the second NAK falls through to the DISCOVER
    // line below.
    if (TypeOf(reply) == wire::DhcpType::kNak && ++naks == 1) {
      return {Message(kDevice, 0x7777, wire::DhcpType::kRequest, Option(50, kElsewhere))};  // missed it
    }
    if (TypeOf(reply) == wire::DhcpType::kNak) return {Message(kDevice, 0x8888, wire::DhcpType::kDiscover)};
    if (TypeOf(reply) == wire::DhcpType::kOffer) return {Message(kDevice, Xid(reply), wire::DhcpType::kRequest, Option(50, kTyped))};
    return {};
  };
  assignment.Write();
  EXPECT_EQ(SentTypes(), (std::vector<wire::DhcpType>{wire::DhcpType::kNak, wire::DhcpType::kNak, wire::DhcpType::kOffer, wire::DhcpType::kAck}));
  EXPECT_EQ(dialog.message, "New IP Assigned");
}

// There is no ARP script, so no probe is answered. The check sends five probes before it fails.
TEST_F(DhcpWriteTest, AckThatIsNotTakenFailsTheArpCheck) {
  Start(Message(kDevice, 0x1, wire::DhcpType::kDiscover));
  responder = Answer([](const Bytes& o) { return Message(kDevice, Xid(o), wire::DhcpType::kRequest, Option(50, kTyped)); });
  assignment.Write();
  EXPECT_EQ(SentTypes(), (std::vector<wire::DhcpType>{wire::DhcpType::kOffer, wire::DhcpType::kAck}));
  EXPECT_EQ(host.arpProbes().size(), 5u);
  EXPECT_EQ(dialog.message, "Assigning IP failed\nthe device took the address but does not answer ARP at it within 15 s");
}

// A client that finds the address in use after its ACK declines it (udhcpc
// -a, dhclient): the check ends with the probe under way, and says why. A
// DECLINE for another server is none of the Write's concern.
struct DeclineCase {
  // declinedTo is the server identifier in the DECLINE. probes is how many ARP probes were sent
  // before the Write ended.
  const char* name;
  net::Ipv4Address declinedTo;
  std::size_t probes;
  const char* finalText;
};

class DeclineDuringCheckTest : public DhcpWriteTest, public ::testing::WithParamInterface<DeclineCase> {};

TEST_P(DeclineDuringCheckTest, EndsTheWriteOnlyWhenItNamesUs) {
  Start(Message(kDevice, 0x1, wire::DhcpType::kDiscover));
  const net::Ipv4Address declinedTo = GetParam().declinedTo;
  // The device requests kTyped from the OFFER. The ACK then gets a DECLINE, and no probe is ever
  // answered.
  responder = [declinedTo](const Bytes& reply) -> std::vector<Bytes> {
    if (TypeOf(reply) == wire::DhcpType::kOffer) return {Message(kDevice, Xid(reply), wire::DhcpType::kRequest, Option(50, kTyped))};
    if (TypeOf(reply) != wire::DhcpType::kAck) return {};
    return {Message(kDevice, Xid(reply), wire::DhcpType::kDecline, Join(Option(54, declinedTo), Option(50, kTyped)))};
  };
  std::vector<WriteOutcome> outcomes;
  assignment.SetOutcomeObserver([&](const WriteOutcome& outcome) { outcomes.push_back(outcome); });

  assignment.Write();

  EXPECT_EQ(SentTypes(), (std::vector<wire::DhcpType>{wire::DhcpType::kOffer, wire::DhcpType::kAck}));
  EXPECT_EQ(host.arpProbes().size(), GetParam().probes);
  EXPECT_EQ(dialog.message, GetParam().finalText);
  ASSERT_EQ(outcomes.size(), 1u);
  ASSERT_TRUE(outcomes[0].failure);
  EXPECT_EQ(WriteFailureMessage(*outcomes[0].failure), GetParam().finalText);
}

INSTANTIATE_TEST_SUITE_P(
    Dhcp, DeclineDuringCheckTest,
    ::testing::Values(
        DeclineCase{"to_us", kServer, 1,
                    "Assigning IP failed\nthe device declined the address (another device answers for it)"},
        DeclineCase{"to_another_server", kElsewhere, 5,
                    "Assigning IP failed\nthe device took the address but does not answer ARP at it within 15 s"}),
    [](const auto& info) { return std::string(info.param.name); });

// Another DHCP server on the segment, at 192.168.77.9: the device takes its
// offer. The Write fails naming it (with its MAC from the neighbour table),
// and the dialog warns of it once, however often it is named.
TEST_F(DhcpWriteTest, DeviceThatChoosesAnotherServerFailsNamingItAndTheDialogWarnsOnce) {
  // The rival's entry in the fake neighbour table supplies the MAC that the failure and the
  // warning both name.
  const net::Ipv4Address rival(192, 168, 77, 9);
  net::ArpEntry neighbour;
  neighbour.address = rival;
  neighbour.physicalAddressLength = 6;
  neighbour.physicalAddress = {0x02, 0x00, 0x00, 0x00, 0x00, 0x09};
  host.arpTable = {neighbour};
  Start(Message(kDevice, 0x9, wire::DhcpType::kDiscover));
  responder = Answer([rival](const Bytes& o) {
    return Message(kDevice, Xid(o), wire::DhcpType::kRequest, Join(Option(54, rival), Option(50, {192, 168, 77, 100})));
  });
  std::vector<WriteOutcome> outcomes;
  assignment.SetOutcomeObserver([&](const WriteOutcome& outcome) { outcomes.push_back(outcome); });

  assignment.Write();
  // Another of its clients asks it again.
  ASSERT_TRUE(host.Deliver(Message(kOther, 0x10, wire::DhcpType::kRequest, Join(Option(54, rival), Option(50, kTyped)))));
  // This later tick reads kOther's REQUEST naming the rival. The warnings list must still hold one
  // entry.
  listener.Tick();

  const std::string failed =
      "Assigning IP failed\nthe device chose the DHCP server 192.168.77.9 (MAC 02:00:00:00:00:09)";
  EXPECT_EQ(dialog.message, failed);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].failure,
            plan::AssignFailure::OtherServer(rival, wire::MacAddress{0x02, 0x00, 0x00, 0x00, 0x00, 0x09}));
  EXPECT_EQ(outcomes[0].message, failed);
  EXPECT_EQ(dialog.warnings, std::vector<std::string>{
                                 "Another DHCP server is active on this network: 192.168.77.9 (MAC 02:00:00:00:00:09)"});
  // A device that chose another server was never ACKed, so no probe was sent.
  EXPECT_TRUE(host.arpProbes().empty());
}

// first is the stored message. breakIt breaks the host or the listener after Start and before
// Write.
struct SendFailCase {
  const char* name;
  Bytes first;
  std::function<void(FakeHostServices&, RequestListener&)> breakIt;
};

class DhcpSendFailureTest : public DhcpWriteTest, public ::testing::WithParamInterface<SendFailCase> {};

// Each case ends with the same send error, no ARP probe, and busy turned off again.
TEST_P(DhcpSendFailureTest, ReportsTheSendError) {
  Start(GetParam().first);
  GetParam().breakIt(host, listener);
  assignment.Write();
  EXPECT_EQ(dialog.message, "Error: Sendto error, could not send bootp response");
  EXPECT_TRUE(host.arpProbes().empty());
  EXPECT_EQ(dialog.events.back(), "busy:off");
}

INSTANTIATE_TEST_SUITE_P(
    Dhcp, DhcpSendFailureTest,
    ::testing::Values(
        SendFailCase{"offer", Message(kDevice, 1, wire::DhcpType::kDiscover),
                     [](FakeHostServices& h, RequestListener&) { h.Fail(Op::SendTo, net::ErrorKind::kUnreachable); }},
        SendFailCase{"nak", Message(kDevice, 1, wire::DhcpType::kRequest, Option(50, kElsewhere)),
                     [](FakeHostServices& h, RequestListener&) { h.Fail(Op::SendTo, net::ErrorKind::kUnreachable); }},
        SendFailCase{"no_socket", Message(kDevice, 1, wire::DhcpType::kDiscover),
                     [](FakeHostServices&, RequestListener& l) { l.ReleaseSocketLibrary(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DhcpWriteTest, UnreadableSocketEndsTheWait) {
  Start(Message(kDevice, 1, wire::DhcpType::kDiscover));
  // The failure is set after Start, so it hits the Write's wait for the device. The OFFER has
  // already gone out.
  host.Fail(Op::WaitReadable, net::ErrorKind::kOther);
  assignment.Write();
  EXPECT_EQ(SentTypes(), std::vector<wire::DhcpType>{wire::DhcpType::kOffer});
  EXPECT_EQ(dialog.message, "Assigning IP failed\nport 67 could not be read");
  // Under one second means fewer than 20 clock reads: the first failed wait ends the Write.
  EXPECT_LT(now - std::chrono::steady_clock::time_point{}, 1s) << "no spinning until the deadline";
}

// Write and the automatic answers of the relation list: the written device
// is answered by the Write alone, every other listed device keeps being
// answered while the Write waits.
class WriteWithAnswersTest : public DhcpWriteTest {
 protected:
  void Listen() {
    // Every request the listener reads is handed, with its socket, to the Commissioner's automatic
    // answers. served records that it happened and is read through load() by the PollUntil in
    // onProbe.
    listener.SetRequestTap([this](const wire::BootRequest& request, net::UdpSocket& socket) {
      answers.HandleRequest(request, socket);
      served = true;
    });
  }
  // Replies keeps the sent datagrams whose chaddr is mac and whose option 53 is type, in send
  // order.
  static std::vector<Bytes> Replies(const FakeHostServices& h, const wire::MacAddress& mac, wire::DhcpType type) {
    std::vector<Bytes> found;
    for (const auto& sent : h.sent()) {
      if (wire::BootpMessage::FromDatagram(sent.bytes).hardwareAddress() == mac && TypeOf(sent.bytes) == type) {
        found.push_back(sent.bytes);
      }
    }
    return found;
  }
  // kListed differs from kTyped, so an ACK at kTyped shows that the Write, not the list, answered
  // kDevice.
  const net::Ipv4Address kListed{192, 168, 77, 60};  // where the list puts the written device
  const net::Ipv4Address kOtherListed{192, 168, 77, 61};
  ArpProbePool pool{host, 2};
  // The Commissioner's clock reads now without moving it. Only the assignment's clock advances.
  Commissioner answers{{{kDevice, kListed, {255, 255, 255, 128}, kServer, "dev"},
                        {kOther, kOtherListed, {255, 255, 255, 128}, kServer, "other"}},
                       kServer,
                       pool,
                       [this] { return now; }};
  std::atomic<bool> served{false};
};

// The tick reads a listed device's datagram once, for the client table and
// for its automatic answer alike.
TEST_F(WriteWithAnswersTest, TheTickReadsAListedDevicesDatagramOnceForTableAndAnswer) {
  Start(Message(kDevice, 0x1111, wire::DhcpType::kDiscover));
  Listen();
  // kOther's DISCOVER is queued before the tick and carries option 57, which must be walked just
  // once as well.
  ASSERT_TRUE(host.Deliver(Message(kOther, 0x2222, wire::DhcpType::kDiscover, Bytes{57, 2, 0x05, 0xdc})));
  // The counts are reset just before the tick, so only that tick's parsing is counted.
  wire::threadParseCounts = {};
  listener.Tick();
  EXPECT_EQ(wire::threadParseCounts.headers, 1u);
  EXPECT_EQ(wire::threadParseCounts.optionWalks, 1u);
  EXPECT_EQ(table.FindClient(kOther)->requestCount, 1);
  EXPECT_EQ(Replies(host, kOther, wire::DhcpType::kOffer).size(), 1u);
}

TEST_F(WriteWithAnswersTest, WrittenDeviceGetsTheTypedAddressOthersAreAnsweredMeanwhile) {
  Start(Message(kDevice, 0x1111, wire::DhcpType::kDiscover));
  Listen();
  host.arpDefault = ArpScript::Answer(kDevice);
  // The Commissioner's replies to kOther also pass through onPaint. Only kDevice's OFFER gets an
  // answer, and it requests the offered yiaddr.
  responder = [](const Bytes& reply) -> std::vector<Bytes> {
    const wire::BootpMessage m = wire::BootpMessage::FromDatagram(reply);
    if (m.hardwareAddress() != kDevice || TypeOf(reply) != wire::DhcpType::kOffer) return {};
    // Another listed device asks while the written one takes its offer.
    return {Message(kOther, 0x2222, wire::DhcpType::kDiscover),
            Message(kDevice, Xid(reply), wire::DhcpType::kRequest, Join(Option(54, kServer), Option(50, m.yiaddr())))};
  };

  assignment.Write();

  EXPECT_TRUE(Replies(host, kDevice, wire::DhcpType::kNak).empty()) << "the automatic answers refused the Write's address";
  ASSERT_EQ(Replies(host, kDevice, wire::DhcpType::kAck).size(), 1u);
  EXPECT_EQ(wire::BootpMessage::FromDatagram(Replies(host, kDevice, wire::DhcpType::kAck)[0]).yiaddr(), kTyped);
  EXPECT_EQ(dialog.message, "New IP Assigned");
  // kOther gets one OFFER, at its listed address, from the answers that keep running during the
  // Write.
  const auto offers = Replies(host, kOther, wire::DhcpType::kOffer);
  ASSERT_EQ(offers.size(), 1u) << "the other listed device was not answered during the Write";
  EXPECT_EQ(wire::BootpMessage::FromDatagram(offers[0]).yiaddr(), kOtherListed);
}

TEST_F(WriteWithAnswersTest, ListedDeviceIsAnsweredWhileTheArpCheckRuns) {
  // a BOOTP client: no cookie, no options
  const Bytes bootp = tarnwick::testing::BootpFrame{.chaddr = kDevice, .options = std::nullopt}.Bytes();
  Start(bootp);
  Listen();
  host.arpDefault = ArpScript::Answer(kDevice);
  // The check's probe takes long; meanwhile the other device asks.
  tarnwick::testing::ForwardingHostServices slow(host);
  bool servedDuringProbe = false;
  // Each probe blocks for up to 5 s of real time, polling every millisecond until the tap has
  // served a request.
  slow.onProbe = [&] {
    tarnwick::testing::PollUntil([&] { return served.load(); }, 5s, 1ms);
    servedDuringProbe = servedDuringProbe || served;
  };
  // This second assignment uses the slowed services, so only its probes wait. The fixture's
  // assignment is left unused.
  AddressAssignment write{slow, nics, table, listener, dialog, [this] { return now += 50ms; }};
  // kOther's DISCOVER is queued before the Write and has to be answered while the probe is
  // blocked.
  ASSERT_TRUE(host.Deliver(Message(kOther, 0x3333, wire::DhcpType::kDiscover)));

  write.Write();

  EXPECT_TRUE(servedDuringProbe) << "nobody was answered while the Write's ARP check ran";
  EXPECT_EQ(Replies(host, kOther, wire::DhcpType::kOffer).size(), 1u);
  EXPECT_EQ(dialog.message, "New IP Assigned");
}

}  // namespace
}  // namespace tarnwick::server
