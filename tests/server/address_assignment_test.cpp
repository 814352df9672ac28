/*
 * Tests AddressAssignment::Write, which takes the stored BOOTP request of the client named in the
 * dialog and turns it into a reply carrying the dialog's address, mask and gateway. Write sends
 * that reply and then checks by ARP, up to five times, whether the device took the address. The
 * fixture builds one chain from a FakeHostServices through CNICUtil, ClientTable and
 * RequestListener to the assignment and a FakeDialog; SetUp has the listener take one request from
 * kDevice, so there is a client to answer. Each test scripts ARP answers, failures and dialog
 * answers on the fakes, then reads back what was sent, probed and shown, including the exact order
 * of dialog events. Refused input and a doubtful in-use check both stop Write before any reply
 * goes out.
 */
#include "server/address_assignment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/fake_dialog.h"
#include "support/fake_host_services.h"
#include "support/adapter_fixture.h"
#include "support/bootp_frames.h"

namespace tarnwick::server {
namespace {

using testing::FakeDialog;
using testing::FakeHostServices;
using Op = FakeHostServices::Op;
using ArpScript = FakeHostServices::ArpScript;

constexpr wire::MacAddress kDevice{0x02, 0x00, 0x00, 0xaa, 0xbb, 0xcc};
constexpr wire::MacAddress kOther{0x02, 0x00, 0x00, 0x11, 0x22, 0x33};
// kDevice in the colon form the dialog's MAC field must hold; the dashed form is refused below.
constexpr const char* kDeviceText = "02:00:00:aa:bb:cc";

// A BOOTP client's request (options, but no DHCP message type), asking for a broadcast reply.
testing::BootpFrame RequestFrame(const wire::MacAddress& mac, std::uint32_t xid) {
  std::vector<std::uint8_t> options{12, 1, 'x', 255};  // host name: overwritten by the reply's
  // Pads the options to the end of the 300-byte message, so the last option byte lands at offset
  // 299.
  options.resize(wire::BootpMessage::kSize - wire::BootpMessage::kVendOptions, 0);
  options.back() = 0x5a;  // byte 299, after the reply's end option: passed through
  return {.xid = xid, .flags = 0x8000 /* broadcast */, .chaddr = mac, .options = options};
}
std::vector<std::uint8_t> Request(const wire::MacAddress& mac, std::uint32_t xid) {
  return RequestFrame(mac, xid).Bytes();
}

// A running listener on lan0 (192.168.77.1) that has taken one request from
// the device, and a dialog filled in for the device.
class AssignmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Listed without an address row: the mask plays no part here.
    const testing::AdapterFixture lan{
        .friendlyName = "lan0", .description = "Test Ethernet Adapter", .index = 2, .address = net::Ipv4Address(192, 168, 77, 1)};
    // One adapter and no address row; nics.Refresh reads this list, and the adapter combo's first
    // item is lan0.
    host.adapters = {lan.Info()};
    nics.Refresh();
    dialog.adapterText = AdapterComboItems(nics).front();
    SetIpText(dialog.server, "192.168.77.1");
    // The first Tick opens the listener. The delivered request is taken on the second Tick, and
    // its xid 0xcafe0001 is what every later reply echoes.
    listener.RestartListening();
    listener.Tick();
    ASSERT_TRUE(host.Deliver(Request(kDevice, 0xcafe0001)));
    listener.Tick();
    ASSERT_NE(table.FindClient(kDevice), nullptr);

    dialog.macText = kDeviceText;
    SetIpText(dialog.client, "192.168.77.50");
    SetIpText(dialog.mask, "255.255.255.128");
    SetIpText(dialog.gatewayField, "192.168.77.1");
    // Cleared so each test sees only the events its own Write causes.
    dialog.events.clear();
  }

  FakeHostServices host;
  net::CNICUtil nics{host};
  // The clock always reads 08:15:00, so request times in the table do not vary between runs.
  ClientTable table{host, [] { return plan::TimeOfDay{8, 15, 0}; }};
  FakeDialog dialog;
  // Members are built in declaration order, and each of these takes references to the ones above
  // it, so the order must stay.
  RequestListener listener{host, nics, table, dialog};
  AddressAssignment assignment{host, nics, table, listener, dialog};
};

TEST(ProgressDotsTest, CyclesThroughOneToFiveDots) {
  const std::vector<std::pair<int, const char*>> cases{
      {0, "."}, {1, ".."}, {2, "..."}, {3, "...."}, {4, "....."}, {5, "."}, {6, ".."}, {10, "."}};
  // ProgressDots(n) gives (n mod 5) + 1 dots: 4 gives five dots, 5 wraps to one and 10 to one
  // again.
  for (const auto& [attempt, dots] : cases) EXPECT_EQ(ProgressDots(attempt), dots) << attempt;
}

TEST_F(AssignmentTest, ClearEmptiesTheMessageArea) {
  dialog.SetMessageText("New IP Assigned");
  dialog.events.clear();
  assignment.ClearMessage();
  EXPECT_EQ(dialog.message, "");
  // Clearing is a single "message:" event with empty text, and nothing else.
  EXPECT_EQ(dialog.events, std::vector<std::string>{"message:"});
}

TEST_F(AssignmentTest, ReplyIsTheStoredRequestWithAddressesAndOptions) {
  // Every ARP probe answers with kDevice, so the first check succeeds.
  host.arpDefault = ArpScript::Answer(kDevice);
  assignment.Write();

  ASSERT_EQ(host.sent().size(), 1u);
  const auto& sent = host.sent()[0];
  EXPECT_EQ(sent.address, net::Ipv4Address(255, 255, 255, 255));
  EXPECT_EQ(sent.port, 68);
  // The reply keeps the request's full 300 bytes.
  ASSERT_EQ(sent.bytes.size(), 300u);

  std::vector<std::uint8_t> expected = Request(kDevice, 0xcafe0001);
  expected[0] = 2;  // op: BOOTREPLY, set at intake
  const std::vector<std::uint8_t> fields{
      192, 168, 77, 50,  // yiaddr (offset 16)
      192, 168, 77, 1,   // siaddr (offset 20)
  };
  // yiaddr at offset 16 gets the dialog's client address; siaddr at 20 gets the server's own
  // address.
  std::copy(fields.begin(), fields.end(), expected.begin() + 16);
  const std::vector<std::uint8_t> options{
      1, 4, 255, 255, 255, 128,  // subnet mask (offset 240)
      3, 4, 192, 168, 77, 1,     // router
      255,                       // end
  };
  // Mask and router options start at 240 and overwrite the request's host-name option. Everything
  // else, including 0x5a at 299, stays as in the request.
  std::copy(options.begin(), options.end(), expected.begin() + 240);
  EXPECT_EQ(sent.bytes, expected) << "xid, flags, chaddr, cookie and the bytes after the end stay as requested";

  // One probe, sent from the server's address to the newly given address.
  ASSERT_EQ(host.arpProbes().size(), 1u);
  EXPECT_EQ(host.arpProbes()[0].destination, net::Ipv4Address(192, 168, 77, 50));
  EXPECT_EQ(host.arpProbes()[0].source, net::Ipv4Address(192, 168, 77, 1));
}

// The reply keeps going to 255.255.255.255:68 on the adapter; only a relay
// agent's datagram (from an address of its own) sends it to giaddr, port 67.
TEST_F(AssignmentTest, ReplyGoesToTheRelayOnlyForARelayAgentsDatagram) {
  struct Case {
    const char* label;
    net::Arrival arrival;
    net::Ipv4Address to;
    std::uint16_t port;
  };
  for (const Case& c : {Case{"broadcast from 0.0.0.0 naming giaddr", FakeHostServices::ClientBroadcast(),
                              net::Ipv4Address(255, 255, 255, 255), 68},
                         Case{"from a relay agent", FakeHostServices::UnicastFrom({192, 168, 77, 9}, 67, {192, 168, 77, 1}),
                              net::Ipv4Address(10, 99, 0, 9), 67}}) {
    SCOPED_TRACE(c.label);
    auto request = RequestFrame(kDevice, 0xcafe0002);
    request.giaddr = net::Ipv4Address(10, 99, 0, 9);
    request.ciaddr = net::Ipv4Address(10, 99, 0, 8);  // never the destination of a BOOTP reply
    ASSERT_TRUE(host.Deliver(request.Bytes(), c.arrival));
    listener.Tick();
    // Sends are counted first, so each case checks only its own reply.
    const std::size_t before = host.sent().size();
    assignment.Write();
    ASSERT_EQ(host.sent().size(), before + 1);
    EXPECT_EQ(host.sent().back().address, c.to);
    EXPECT_EQ(host.sent().back().port, c.port);
    EXPECT_EQ(host.sent().back().bytes.size(), 300u);
  }
}

TEST_F(AssignmentTest, ReplyEchoesTheClientsOwnCiaddrNotTheOneListedFromTheArpCache) {
  net::ArpEntry cached;
  std::copy(kDevice.begin(), kDevice.end(), cached.physicalAddress.begin());
  cached.physicalAddressLength = 6;
  cached.address = net::Ipv4Address(192, 168, 77, 9);
  host.arpTable = {cached};
  ASSERT_TRUE(host.Deliver(Request(kDevice, 0xcafe0002)));
  listener.Tick();
  ASSERT_EQ(ClientCellText(*table.FindClient(kDevice), kColumnIp), "192.168.77.9") << "the list still shows it";

  host.arpDefault = ArpScript::Answer(kDevice);
  assignment.Write();
  ASSERT_EQ(host.sent().size(), 1u);
  const auto& bytes = host.sent()[0].bytes;
  // Bytes 12 to 15 are ciaddr: the reply copies the request's own value, never the address the
  // list shows.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 12, bytes.begin() + 16), std::vector<std::uint8_t>(4, 0))
      << "ciaddr: the client claimed no address";
}

struct RefusedCase {
  const char* name;
  const char* macText;
  // When true, the client table is emptied before Write, so a well-formed MAC finds no stored
  // request.
  bool clearTable;
};

class WriteRefusedTest : public AssignmentTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(WriteRefusedTest, AsksForAMacAndSendsNothing) {
  dialog.SetMessageText("New IP Assigned");  // left by an earlier press
  dialog.events.clear();
  dialog.macText = GetParam().macText;
  if (GetParam().clearTable) table.ClearClients();
  assignment.Write();
  // The old message is cleared first and then the warning box shows; busy never turns on and
  // nothing is sent or probed.
  EXPECT_EQ(dialog.events, (std::vector<std::string>{"message:", "box:Please select MAC address"}));
  EXPECT_EQ(dialog.message, "");
  EXPECT_TRUE(host.sent().empty());
  EXPECT_TRUE(host.arpProbes().empty());
}

INSTANTIATE_TEST_SUITE_P(Mac, WriteRefusedTest,
                         ::testing::Values(RefusedCase{"empty", "", false},
                                           RefusedCase{"dashes", "02-00-00-aa-bb-cc", false},
                                           RefusedCase{"short", "a:b:c", false},
                                           RefusedCase{"seventh_character_after_group", "02:00:00:aa:bb:ccx", false},
                                           RefusedCase{"unknown_client", "02:00:00:00:00:99", false},
                                           RefusedCase{"client_cleared", kDeviceText, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SendFailureCase {
  const char* name;
  // Makes the send fail, either by failing SendTo on the host or by releasing the listener's
  // socket library.
  std::function<void(FakeHostServices&, RequestListener&)> breakIt;
};

class SendFailureTest : public AssignmentTest, public ::testing::WithParamInterface<SendFailureCase> {};

TEST_P(SendFailureTest, ReportsInTheMessageAreaAndProbesNothing) {
  GetParam().breakIt(host, listener);
  assignment.Write();
  // Busy is turned off again after the error text, and no ARP probe follows a reply that never
  // left.
  EXPECT_EQ(dialog.events,
            (std::vector<std::string>{"message:", "busy:on",
                                      "message:Error: Sendto error, could not send bootp response", "busy:off"}));
  EXPECT_TRUE(host.arpProbes().empty());
  EXPECT_FALSE(dialog.busy);
}

INSTANTIATE_TEST_SUITE_P(
    Send, SendFailureTest,
    ::testing::Values(SendFailureCase{"host_refuses",
                                      [](FakeHostServices& h, RequestListener&) { h.Fail(Op::SendTo, net::ErrorKind::kUnreachable); }},
                      SendFailureCase{"no_socket", [](FakeHostServices&, RequestListener& l) { l.ReleaseSocketLibrary(); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct OutcomeCase {
  const char* name;
  std::vector<ArpScript> answers;  // then silence
  std::vector<std::string> texts;  // after the opening empty text
  std::vector<std::size_t> paintsAtProbe;  // probes made when each paint happened
};

class WriteOutcomeTest : public AssignmentTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(WriteOutcomeTest, ChecksUpToFiveTimes) {
  // The scripted answers serve the probes in order; once they run out every further probe hears
  // nothing.
  host.arpScript.assign(GetParam().answers.begin(), GetParam().answers.end());
  std::vector<std::size_t> paints;
  // Records how many probes had run at each paint: the attempts paint first and probe after,
  // giving 0, 1, 2 and so on.
  dialog.onPaint = [&] { paints.push_back(host.arpProbes().size()); };

  assignment.Write();

  // The first message is the empty text from clearing the area.
  std::vector<std::string> texts{""};
  texts.insert(texts.end(), GetParam().texts.begin(), GetParam().texts.end());
  EXPECT_EQ(dialog.messages, texts);
  // Each "Checking" text has one probe and the last text is the outcome, so probes equal texts
  // minus one: third_attempt shows four texts and makes three probes.
  EXPECT_EQ(host.arpProbes().size(), GetParam().texts.size() - 1);
  EXPECT_EQ(paints, GetParam().paintsAtProbe) << "each attempt's progress is painted before its probe";
  // The reply is sent exactly once, whatever the ARP checks find.
  EXPECT_EQ(host.sent().size(), 1u);
  ASSERT_GE(dialog.events.size(), 3u);
  EXPECT_EQ(dialog.events[1], "busy:on");
  EXPECT_EQ(dialog.events.back(), "busy:off");
}

// The five attempts, then "Assigning IP failed" and why on a line of its own.
std::vector<std::string> AllFail(const std::string& why) {
  // Attempt k shows ProgressDots(k + 1): two, three, four and five dots, and then one dot, because
  // 5 wraps.
  return {"Checking IP..", "Checking IP...", "Checking IP....", "Checking IP.....", "Checking IP.",
          "Assigning IP failed\n" + why};
}
const std::vector<std::string> kAllFail = AllFail("the device does not answer ARP at the address within 15 s");
// When another device answered for the address, the operator learns which.
const std::vector<std::string> kConflict =
    AllFail("the address is held by another device (MAC 02:00:00:11:22:33)");

// A single answer from kOther among silences still ends as a conflict after all five attempts. One
// timeout among probes that cannot run gives the no-answer text, not "could not run". kDevice
// answering at the fifth attempt succeeds even after kOther answered earlier. A length of 0 has
// nothing to compare and passes; a length of 3 compares only 02:00:00, which kDevice shares.
INSTANTIATE_TEST_SUITE_P(
    Arp, WriteOutcomeTest,
    ::testing::Values(
        OutcomeCase{"first_attempt", {ArpScript::Answer(kDevice)}, {"Checking IP..", "New IP Assigned"}, {0}},
        OutcomeCase{"third_attempt",
                    {ArpScript::NoAnswer(), ArpScript::NoAnswer(), ArpScript::Answer(kDevice)},
                    {"Checking IP..", "Checking IP...", "Checking IP....", "New IP Assigned"},
                    {0, 1, 2}},
        OutcomeCase{"five_silences", {}, kAllFail, {0, 1, 2, 3, 4}},
        OutcomeCase{"another_mac_answers", std::vector<ArpScript>(5, ArpScript::Answer(kOther)), kConflict,
                    {0, 1, 2, 3, 4}},
        OutcomeCase{"another_mac_answers_once", {ArpScript::NoAnswer(), ArpScript::Answer(kOther)}, kConflict,
                    {0, 1, 2, 3, 4}},
        OutcomeCase{"probes_that_cannot_run",
                    std::vector<ArpScript>(5, ArpScript::Fail(net::ErrorKind::kPermissionDenied)),
                    AllFail("the ARP check could not run (permission denied)"),
                    {0, 1, 2, 3, 4}},
        OutcomeCase{"one_probe_timed_out_the_rest_cannot_run",
                    {ArpScript::NoAnswer(), ArpScript::Fail(net::ErrorKind::kUnreachable),
                     ArpScript::Fail(net::ErrorKind::kUnreachable), ArpScript::Fail(net::ErrorKind::kUnreachable),
                     ArpScript::Fail(net::ErrorKind::kUnreachable)},
                    kAllFail,
                    {0, 1, 2, 3, 4}},
        OutcomeCase{"fifth_attempt",
                    {ArpScript::NoAnswer(), ArpScript::Answer(kOther), ArpScript::NoAnswer(), ArpScript::NoAnswer(),
                     ArpScript::Answer(kDevice)},
                    {"Checking IP..", "Checking IP...", "Checking IP....", "Checking IP.....", "Checking IP.",
                     "New IP Assigned"},
                    {0, 1, 2, 3, 4}},
        OutcomeCase{"length_zero", {ArpScript::Answer(kOther, 0)}, {"Checking IP..", "New IP Assigned"}, {0}},
        OutcomeCase{"length_three_matching",
                    {ArpScript::Answer({0x02, 0x00, 0x00, 0x99, 0x99, 0x99}, 3)},
                    {"Checking IP..", "New IP Assigned"},
                    {0}}),
    [](const auto& info) { return std::string(info.param.name); });

struct InputCase {
  const char* name;
  const char* ip;
  const char* mask;
  const char* gateway;
  const char* box;  // the warning; empty when the input passes
};

class WrongInputTest : public AssignmentTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(WrongInputTest, IsRefusedWithAWarningBeforeAnythingIsSent) {
  SetIpText(dialog.client, GetParam().ip);
  SetIpText(dialog.mask, GetParam().mask);
  SetIpText(dialog.gatewayField, GetParam().gateway);
  host.arpDefault = ArpScript::Answer(kDevice);
  assignment.Write();
  // An empty box text marks input that must pass: one reply goes out and the message reports
  // success.
  if (*GetParam().box == '\0') {
    EXPECT_TRUE(dialog.boxes.empty());
    EXPECT_EQ(host.sent().size(), 1u);
    EXPECT_EQ(dialog.message, "New IP Assigned");
    return;
  }
  EXPECT_EQ(dialog.boxes, std::vector<std::string>{GetParam().box});
  EXPECT_TRUE(host.sent().empty());
  EXPECT_TRUE(host.arpProbes().empty());
  // No quick probe either, so the input is checked before the in-use check.
  EXPECT_TRUE(host.quickProbes().empty());
  EXPECT_EQ(dialog.message, "");
}

INSTANTIATE_TEST_SUITE_P(
    Input, WrongInputTest,
    ::testing::Values(
        InputCase{"blank_ip", "0.0.0.0", "255.255.255.128", "192.168.77.1",
                  "The IP address 0.0.0.0 cannot be given to a device."},
        InputCase{"limited_broadcast", "255.255.255.255", "255.255.255.128", "0.0.0.0",
                  "The IP address 255.255.255.255 cannot be given to a device."},
        InputCase{"multicast", "224.0.0.5", "255.255.255.0", "0.0.0.0",
                  "The IP address 224.0.0.5 is a multicast address and cannot be given to a device."},
        InputCase{"loopback", "127.0.0.2", "255.0.0.0", "0.0.0.0",
                  "The IP address 127.0.0.2 is a loopback address and cannot be given to a device."},
        InputCase{"network_address", "192.168.77.0", "255.255.255.128", "192.168.77.1",
                  "The IP address 192.168.77.0 is the network address of its subnet."},
        InputCase{"broadcast_address", "192.168.77.127", "255.255.255.128", "192.168.77.1",
                  "The IP address 192.168.77.127 is the broadcast address of its subnet."},
        InputCase{"mask_with_a_gap", "192.168.77.50", "255.255.0.255", "192.168.77.1",
                  "The subnet mask 255.255.0.255 is not valid: its ones must come first, without gaps."},
        InputCase{"gateway_outside", "192.168.77.50", "255.255.255.128", "192.168.77.129",
                  "The gateway 192.168.77.129 is outside the device's subnet 192.168.77.0 (mask 255.255.255.128)."},
        InputCase{"servers_own_address", "192.168.77.1", "255.255.255.128", "0.0.0.0",
                  "The IP address 192.168.77.1 is this computer's own address on the adapter."},
        InputCase{"no_gateway_passes", "192.168.77.50", "255.255.255.128", "0.0.0.0", ""},
        InputCase{"point_to_point_mask_passes", "192.168.77.50", "255.255.255.254", "0.0.0.0", ""},
        // A /32 leaves the device no subnet with this computer: the plan reader refuses it too.
        InputCase{"host_mask", "192.168.77.50", "255.255.255.255", "0.0.0.0",
                  "The subnet mask 255.255.255.255 leaves the device no subnet to share with this computer: use /1 "
                  "to /31."},
        InputCase{"class_e", "240.0.0.1", "255.0.0.0", "0.0.0.0",
                  "The IP address 240.0.0.1 is a reserved address (240.0.0.0/4) and cannot be given to a device."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AssignmentTest, AnAddressOutsideTheAdaptersSubnetIsWrittenOnlyWhenTheOperatorSaysYes) {
  host.addressTable = {{2, net::Ipv4Address(192, 168, 77, 1), net::Ipv4Address(255, 255, 255, 0)}};
  nics.Refresh();
  SetIpText(dialog.client, "10.1.2.3");
  SetIpText(dialog.mask, "255.0.0.0");
  SetIpText(dialog.gatewayField, "0.0.0.0");
  host.arpDefault = ArpScript::Answer(kDevice);

  assignment.Write();
  ASSERT_EQ(dialog.questions.size(), 1u);
  EXPECT_NE(dialog.questions[0].find("outside the adapter's subnet 192.168.77.0 (mask 255.255.255.0)"),
            std::string::npos)
      << dialog.questions[0];
  // answerYes starts false, so the first Write hears No.
  EXPECT_TRUE(host.sent().empty()) << "No: nothing is sent";

  dialog.answerYes = true;
  assignment.Write();
  EXPECT_EQ(host.sent().size(), 1u);
  EXPECT_EQ(dialog.message, "New IP Assigned");
}

TEST_F(AssignmentTest, AnotherDeviceHoldingTheAddressIsNamedAndWrittenOnlyOnYes) {
  // The quick in-use check runs before sending, at 300 ms, and here hears kOther answer for the
  // address.
  host.quickArpAnswer = ArpScript::Answer(kOther);
  host.arpDefault = ArpScript::Answer(kDevice);
  assignment.Write();
  ASSERT_EQ(host.quickProbes().size(), 1u);
  EXPECT_EQ(host.quickProbes()[0].destination, net::Ipv4Address(192, 168, 77, 50));
  EXPECT_EQ(host.quickProbes()[0].source, net::Ipv4Address(192, 168, 77, 1));
  EXPECT_EQ(host.quickProbes()[0].timeout, std::chrono::milliseconds(300));
  EXPECT_EQ(dialog.questions,
            std::vector<std::string>{
                "Another device (02:00:00:11:22:33) already answers for 192.168.77.50.\nWrite it anyway?"});
  EXPECT_TRUE(host.sent().empty());

  dialog.answerYes = true;
  assignment.Write();
  EXPECT_EQ(host.sent().size(), 1u);
}

// A check that could not be made is no proof that the address is free.
TEST_F(AssignmentTest, FailedInUseCheckIsSaidAndWrittenOnlyOnYes) {
  // A quick check that fails for any kind but kTimedOut counts as not made.
  host.quickArpFailure = net::ErrorKind::kAddressNotAvailable;
  host.arpDefault = ArpScript::Answer(kDevice);
  assignment.Write();
  ASSERT_EQ(dialog.questions.size(), 1u);
  EXPECT_EQ(dialog.questions[0],
            "Could not check whether another device already answers for 192.168.77.50 (" +
                std::string(net::ErrorKindName(net::ErrorKind::kAddressNotAvailable)) + ").\nWrite it anyway?");
  EXPECT_TRUE(host.sent().empty());

  dialog.answerYes = true;
  assignment.Write();
  EXPECT_EQ(host.sent().size(), 1u);
}

// Every backend reports "nobody answered" as kTimedOut (Linux's packet
// socket and kernel resolution, Windows' SendARP and its neighbour-table
// fallback): that kind alone means the address is free. Any other failure
// is a check that could not be made.
struct InUseCheckCase {
  const char* name;
  net::ErrorKind kind;
  // True when this failure kind must lead to a question before sending.
  bool asks;
};
class InUseCheckFailureTest : public AssignmentTest, public ::testing::WithParamInterface<InUseCheckCase> {};

TEST_P(InUseCheckFailureTest, OnlyNoAnswerWritesWithoutAQuestion) {
  host.quickArpFailure = GetParam().kind;
  host.arpDefault = ArpScript::Answer(kDevice);
  assignment.Write();
  EXPECT_EQ(dialog.questions.size(), GetParam().asks ? 1u : 0u);
  if (GetParam().asks) {
    // The question names the failure kind in parentheses.
    EXPECT_NE(dialog.questions[0].find(std::string("(") + net::ErrorKindName(GetParam().kind) + ")"), std::string::npos)
        << dialog.questions[0];
    EXPECT_TRUE(host.sent().empty()) << "No is the default: nothing is sent";
  } else {
    EXPECT_EQ(host.sent().size(), 1u);
    EXPECT_EQ(dialog.message, "New IP Assigned");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, InUseCheckFailureTest,
    ::testing::Values(InUseCheckCase{"no_answer", net::ErrorKind::kTimedOut, false},
                      InUseCheckCase{"unreachable", net::ErrorKind::kUnreachable, true},
                      InUseCheckCase{"no_such_device", net::ErrorKind::kNoSuchDevice, true},
                      InUseCheckCase{"not_permitted", net::ErrorKind::kPermissionDenied, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AssignmentTest, TheDeviceItselfHoldingTheAddressAsksNothing) {
  // An answer from the device being assigned is no conflict, so no question is asked.
  host.quickArpAnswer = ArpScript::Answer(kDevice);
  host.arpDefault = ArpScript::Answer(kDevice);
  assignment.Write();
  EXPECT_TRUE(dialog.questions.empty());
  EXPECT_EQ(host.sent().size(), 1u);
  EXPECT_EQ(dialog.message, "New IP Assigned");
}

TEST_F(AssignmentTest, TwoPressesSendTheSameReplyAndLeaveTheRow) {
  const ClientRecord before = *table.FindClient(kDevice);
  host.arpDefault = ArpScript::Answer(kDevice);
  assignment.Write();
  assignment.Write();
  ASSERT_EQ(host.sent().size(), 2u);
  EXPECT_EQ(host.sent()[0].bytes, host.sent()[1].bytes);
  // Both replies carry the stored xid 0xcafe0001 and are byte for byte equal. Write leaves the row
  // alone: count 1, same message and request time.
  EXPECT_EQ(wire::BootpMessage::FromDatagram(host.sent()[1].bytes).xid(), 0xcafe0001u);
  ASSERT_EQ(table.size(), 1u);
  const ClientRecord& after = table.at(0);
  EXPECT_EQ(after.message, before.message);
  EXPECT_EQ(after.requestCount, 1);
  EXPECT_EQ(after.requestHour, before.requestHour);
  EXPECT_EQ(after.requestMinute, before.requestMinute);
  EXPECT_EQ(after.requestSecond, before.requestSecond);
}

TEST_F(AssignmentTest, RequestWithoutCookieGetsOneSoOptionsCanBeRead) {
  // A pure BOOTP client: its vendor area all zero.
  const auto plain =
      testing::BootpFrame{.xid = 7, .flags = 0x8000, .chaddr = kOther, .options = std::nullopt}.Bytes();
  ASSERT_TRUE(host.Deliver(plain));
  listener.Tick();
  dialog.macText = "02:00:00:11:22:33";
  host.arpDefault = ArpScript::Answer(kOther);
  assignment.Write();
  ASSERT_EQ(host.sent().size(), 1u);
  const auto& b = host.sent()[0].bytes;
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 236, b.begin() + 246),
            (std::vector<std::uint8_t>{99, 130, 83, 99, 1, 4, 255, 255, 255, 128}));
}

TEST_F(AssignmentTest, EverySentWriteReportsItsOutcomeOnce) {
  std::vector<WriteOutcome> outcomes;
  // The observer hears once for each Write that sends a reply.
  assignment.SetOutcomeObserver([&](const WriteOutcome& outcome) { outcomes.push_back(outcome); });

  host.arpDefault = ArpScript::Answer(kDevice);
  assignment.Write();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].mac, kDevice);
  EXPECT_EQ(outcomes[0].ip, net::Ipv4Address(192, 168, 77, 50));
  EXPECT_EQ(outcomes[0].mask, net::Ipv4Address(255, 255, 255, 128));
  EXPECT_EQ(outcomes[0].gateway, net::Ipv4Address(192, 168, 77, 1));
  EXPECT_TRUE(outcomes[0].assigned);
  EXPECT_EQ(outcomes[0].message, kAssignedMessage);
  EXPECT_EQ(outcomes[0].failure, std::nullopt);

  host.arpDefault = ArpScript::Answer(kOther);
  assignment.Write();
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_FALSE(outcomes[1].assigned);
  EXPECT_EQ(outcomes[1].message, dialog.message) << "what the message area shows";
  // A conflict keeps the other device's MAC in the failure reason.
  EXPECT_EQ(outcomes[1].failure, plan::AssignFailure::Held(kOther)) << "the reason the history keeps";

  host.Fail(Op::SendTo, net::ErrorKind::kUnreachable);
  assignment.Write();
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[2].message, kSendErrorMessage) << "the send error's text stays alone";
  EXPECT_EQ(outcomes[2].failure, plan::AssignFailure::SendFailed());
  // SendTo works again, so the refused write below fails only on its input.
  host.Succeed(Op::SendTo);

  // Refused input sends nothing, and so reports nothing.
  SetIpText(dialog.client, "192.168.77.0");
  SetIpText(dialog.mask, "255.255.255.0");
  assignment.Write();
  EXPECT_EQ(outcomes.size(), 3u);
}

// The DNS servers and domain name the source gives a device go into the
// vendor area behind mask and router (its request carried the cookie), and
// into the outcome; without a source the reply is the one above.
TEST_F(AssignmentTest, NameServiceFromItsSourceGoesBehindMaskAndRouterAndIntoTheOutcome) {
  std::vector<WriteOutcome> outcomes;
  assignment.SetOutcomeObserver([&](const WriteOutcome& outcome) { outcomes.push_back(outcome); });
  std::vector<wire::MacAddress> asked;
  const wire::NameService handed{{net::Ipv4Address(192, 168, 77, 2)}, "plant"};
  assignment.SetNameServiceSource([&](const wire::MacAddress& mac) {
    asked.push_back(mac);
    return handed;
  });
  host.arpDefault = ArpScript::Answer(kDevice);
  assignment.Write();

  ASSERT_EQ(host.sent().size(), 1u);
  const auto& b = host.sent()[0].bytes;
  ASSERT_EQ(b.size(), 300u);
  // Bytes 240 to 265 hold mask (6 bytes), router (6), DNS (6), domain (2 + 5) and end (1), 26
  // bytes in all.
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 240, b.begin() + 266),
            (std::vector<std::uint8_t>{1, 4, 255, 255, 255, 128,            // subnet mask
                                       3, 4, 192, 168, 77, 1,               // router
                                       6, 4, 192, 168, 77, 2,               // DNS server
                                       15, 5, 'p', 'l', 'a', 'n', 't',      // domain name
                                       255}));
  EXPECT_EQ(b[299], 0x5a) << "the request's bytes after the end stay";
  // The source is asked once, with the MAC of the device being written.
  EXPECT_EQ(asked, std::vector<wire::MacAddress>{kDevice});
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].nameService, handed);

  // A source that gives nothing: the reply Write has always sent.
  assignment.SetNameServiceSource([](const wire::MacAddress&) { return wire::NameService{}; });
  assignment.Write();
  ASSERT_EQ(host.sent().size(), 2u);
  // With nothing from the source, the end option sits at 252, straight after the router.
  EXPECT_EQ(std::vector<std::uint8_t>(host.sent()[1].bytes.begin() + 252, host.sent()[1].bytes.begin() + 253),
            std::vector<std::uint8_t>{255});
  EXPECT_EQ(outcomes.back().nameService, wire::NameService{});
}

}  // namespace
}  // namespace tarnwick::server
