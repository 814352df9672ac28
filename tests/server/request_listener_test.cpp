#include "server/request_listener.h"

#include <gtest/gtest.h>

#include <numeric>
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

// The combo text of the fixture's adapter, its name and description joined by " - ". Select passes
// this exact text to GetAdapterAddress.
constexpr const char* kLan = "lan0 - Test Ethernet Adapter";

// A lan0 adapter at `address` with a /24 mask. The other fields stay the same, so cases differ
// only in the address.
testing::AdapterFixture Lan(net::Ipv4Address address) {
  return {"lan0", "Test Ethernet Adapter", 2, address, net::Ipv4Address(255, 255, 255, 0), std::nullopt};
}

// A BOOTREQUEST from `mac`, 300 bytes unless told.
std::vector<std::uint8_t> Request(const wire::MacAddress& mac, std::uint32_t xid = 0x01020304, std::size_t size = 300) {
  // `length` sets the datagram's size, so 235 and 236 fall just below and at the size IntakeTest
  // accepts.
  return testing::BootpFrame{.xid = xid, .chaddr = mac, .length = size}.Bytes();
}

// MACs that differ only in their last byte. DeliverRequests(n) uses bytes 0..n-1, which lets
// ReadPerTickTest check row order by that byte.
wire::MacAddress Mac(std::uint8_t last) { return {0x02, 0x00, 0x00, 0x00, 0x00, last}; }

// Builds the host, the adapter catalogue, the table, the dialog and the listener, with the LAN
// adapter already chosen.
class ListenerTest : public ::testing::Test {
 protected:
  // The adapter must be in the host before Refresh, and Refresh must run before Select, or the
  // name would not resolve to an address.
  void SetUp() override {
    testing::AddAdapter(host, Lan(net::Ipv4Address(192, 168, 77, 1)));
    nics.Refresh();
    Select(kLan);
  }

  // What the dialog does when an adapter is chosen: show its address, restart.
  void Select(const std::string& name) {
    // Set before RestartListening, so the restart sees the new choice and its address.
    dialog.adapterText = name;
    SetIpText(dialog.server, nics.GetAdapterAddress(name));
    // Only restarts; the socket is re-created by the next Tick, as
    // RestartClearsClientsAndLeavesTheSocketToTheNextTick checks.
    listener.RestartListening();
  }

  // A failed ASSERT here returns only from this helper, but gtest still marks the test as failed.
  void DeliverRequests(int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(host.Deliver(Request(Mac(static_cast<std::uint8_t>(i)))));
  }

  // Members are built in declaration order, so everything the listener holds a reference to comes
  // before it.
  FakeHostServices host;
  net::CNICUtil nics{host};
  // A clock fixed at noon, so client rows don't depend on when the test runs.
  ClientTable table{host, [] { return plan::TimeOfDay{12, 0, 0}; }};
  FakeDialog dialog;
  RequestListener listener{host, nics, table, dialog};
};

// --- socket library

struct LibraryCase {
  const char* name;
  bool fails;
  // What the start is expected to print to standard output: empty on success.
  const char* output;
};

class SocketLibraryTest : public ListenerTest, public ::testing::WithParamInterface<LibraryCase> {};

// A failed start is reported only on standard output, never as a dialog box, and the start is
// tried exactly once either way.
TEST_P(SocketLibraryTest, StartReportsFailureOnStandardOutputOnly) {
  if (GetParam().fails) host.Fail(Op::StartSocketLibrary, net::ErrorKind::kOther);
  ::testing::internal::CaptureStdout();
  listener.StartSocketLibrary();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), GetParam().output);
  EXPECT_EQ(host.socketLibraryStarts(), 1);
  EXPECT_TRUE(dialog.boxes.empty());
}

// The name lambda turns each case's name into the test's suffix, for example
// Start/SocketLibraryTest.StartReportsFailureOnStandardOutputOnly/fails.
INSTANTIATE_TEST_SUITE_P(Start, SocketLibraryTest,
                         ::testing::Values(LibraryCase{"starts", false, ""},
                                           LibraryCase{"fails", true, "Error at WSAStartup()!\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first Tick creates the socket. Releasing the library must also close that socket and forget
// it.
TEST_F(ListenerTest, ReleaseEndsTheSocket) {
  listener.Tick();
  ASSERT_NE(listener.socket(), nullptr);
  listener.ReleaseSocketLibrary();
  EXPECT_EQ(listener.socket(), nullptr);
  EXPECT_FALSE(host.sockets().back()->open);
  EXPECT_EQ(host.socketLibraryReleases(), 1);
}

// --- restart

struct TimerCase {
  const char* name;
  // Whether the dialog's timer starts on the first restart.
  bool firstTimerStarts;
  // The timer events expected from the second restart alone.
  std::vector<std::string> secondRestart;
};

class RestartTimerTest : public ListenerTest, public ::testing::WithParamInterface<TimerCase> {};

// A restart stops the timer only if it is running, then always starts it. If the first start
// failed, the second restart only starts it.
TEST_P(RestartTimerTest, StopsARunningTimerOnlyAndStartsItAgain) {
  dialog.timerStarts = GetParam().firstTimerStarts;
  Select(kLan);
  dialog.timerStarts = true;
  // Cleared so that only the second restart's events are compared.
  dialog.events.clear();
  Select(kLan);
  EXPECT_EQ(dialog.events, GetParam().secondRestart);
  EXPECT_TRUE(dialog.timerRunning);
}

INSTANTIATE_TEST_SUITE_P(Timer, RestartTimerTest,
                         ::testing::Values(TimerCase{"running", true, {"timer:stop", "timer:start"}},
                                           TimerCase{"could_not_start", false, {"timer:start"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two requests are listed first. The restart must empty the table while the socket stays open and
// no new socket is made.
TEST_F(ListenerTest, RestartClearsClientsAndLeavesTheSocketToTheNextTick) {
  listener.Tick();
  DeliverRequests(2);
  listener.Tick();
  ASSERT_EQ(table.size(), 2u);
  const auto socketsBefore = host.sockets().size();

  Select(kLan);
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(host.sockets().size(), socketsBefore) << "the restart itself must not touch the socket";
  EXPECT_TRUE(host.sockets().back()->open);
}

struct RecreateCase {
  const char* name;
  bool restart;
  int socketsAfter;  // created over the whole test
};

class RecreateOnRestartTest : public ListenerTest, public ::testing::WithParamInterface<RecreateCase> {};

// The first tick after a restart replaces the socket. The second tick shows this happens only
// once: with a restart two sockets exist, without one a single socket exists.
TEST_P(RecreateOnRestartTest, FirstTickAfterEveryRestartRecreatesTheSocket) {
  listener.Tick();
  ASSERT_EQ(host.sockets().size(), 1u);
  DeliverRequests(1);  // waits on the first socket
  if (GetParam().restart) Select(kLan);  // same adapter, same address
  // With a restart, this tick closes the first socket before reading, so the request queued on it
  // never reaches the table.
  listener.Tick();
  listener.Tick();

  // Every socket is bound to the adapter's address on port 67 with broadcast on.
  ASSERT_EQ(host.sockets().size(), static_cast<std::size_t>(GetParam().socketsAfter));
  const auto& now = *host.sockets().back();
  EXPECT_TRUE(now.open);
  EXPECT_EQ(now.boundAddress, net::Ipv4Address(192, 168, 77, 1));
  EXPECT_EQ(now.boundPort, 67);
  EXPECT_TRUE(now.broadcast);
  if (GetParam().restart) {
    EXPECT_FALSE(host.sockets().front()->open);
    EXPECT_TRUE(table.empty()) << "a request queued on the old socket is lost";
  } else {
    EXPECT_EQ(table.size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Ticks, RecreateOnRestartTest,
                         ::testing::Values(RecreateCase{"after_restart", true, 2},
                                           RecreateCase{"without_restart", false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the adapter or its address changes under the listener

struct CatalogueCase {
  const char* name;
  std::vector<net::AdapterInfo> adapters;  // after the refresh
  bool restart;                            // the dialog restarts after the refresh
  // The address the re-created socket must be bound to.
  net::Ipv4Address bound;
  // The server address the dialog must show afterwards.
  const char* shown;
};

class CatalogueChangeTest : public ListenerTest, public ::testing::WithParamInterface<CatalogueCase> {};

TEST_P(CatalogueChangeTest, RecreatesOnceOnTheAdaptersPresentAddress) {
  listener.Tick();
  // Replaces the host's adapters before the refresh; the listener already has its first socket.
  host.adapters = GetParam().adapters;
  nics.Refresh();
  // The dialog picks the first combo item, which is the only item once the list is empty.
  if (GetParam().restart) Select(AdapterComboItems(nics).front());
  for (int i = 0; i < 3; ++i) listener.Tick();

  // Three ticks, yet only one more socket than the one the first tick made.
  ASSERT_EQ(host.sockets().size(), 2u) << "one re-creation, and later ticks leave it";
  EXPECT_EQ(host.sockets().back()->boundAddress, GetParam().bound);
  EXPECT_EQ(host.sockets().back()->boundPort, 67);
  EXPECT_EQ(GetIpText(dialog.server), GetParam().shown);
  EXPECT_TRUE(dialog.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Refresh, CatalogueChangeTest,
    ::testing::Values(
        CatalogueCase{"new_address", {Lan(net::Ipv4Address(10, 0, 0, 5)).Info()}, false, net::Ipv4Address(10, 0, 0, 5), "10.0.0.5"},
        CatalogueCase{"adapter_gone", {}, false, net::Ipv4Address(0, 0, 0, 0), "0.0.0.0"},
        CatalogueCase{"placeholder_selected", {}, true, net::Ipv4Address(0, 0, 0, 0), "0.0.0.0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListenerTest, NoUsableAdapterListensOnEveryInterface) {
  host.adapters.clear();
  nics.Refresh();
  Select(net::kNoAdapterPlaceholder);
  for (int i = 0; i < 3; ++i) listener.Tick();
  ASSERT_EQ(host.sockets().size(), 1u);
  EXPECT_EQ(host.sockets().back()->boundAddress, net::Ipv4Address(0, 0, 0, 0));
  EXPECT_EQ(GetIpText(dialog.server), "0.0.0.0");
  DeliverRequests(1);
  listener.Tick();
  EXPECT_EQ(table.size(), 1u);
}

// Through the network helper, which binds only on a named Ethernet device,
// no adapter means no socket: the dialog stays, listens nowhere and says so,
// and listens again once an adapter is chosen.
TEST_F(ListenerTest, WithoutADeviceToBindToItListensNowhereAndSaysSo) {
  host.adapters.clear();
  nics.Refresh();
  Select(net::kNoAdapterPlaceholder);
  // Binding to no device fails with kNoSuchDevice. This is the only failure that leaves the dialog
  // open: no box, no end.
  host.Fail(Op::Bind, net::ErrorKind::kNoSuchDevice);
  // Three ticks make only one bind attempt. Later ticks don't retry until an adapter is chosen
  // again.
  for (int i = 0; i < 3; ++i) listener.Tick();
  EXPECT_EQ(host.calls(Op::Bind), 1) << "one try per choice of adapter";
  EXPECT_EQ(listener.socket(), nullptr);
  EXPECT_EQ(dialog.message, kNotListeningMessage);
  EXPECT_TRUE(dialog.boxes.empty());
  EXPECT_EQ(dialog.endCount, 0);

  // The fault is cleared before the adapter returns, so the new choice binds and the message is
  // emptied.
  host.Succeed(Op::Bind);
  testing::AddAdapter(host, Lan(net::Ipv4Address(192, 168, 77, 1)));
  nics.Refresh();
  Select(kLan);
  listener.Tick();
  ASSERT_NE(listener.socket(), nullptr);
  EXPECT_EQ(dialog.message, "");
  DeliverRequests(1);
  listener.Tick();
  EXPECT_EQ(table.size(), 1u);
}

// --- reading

struct ReadCase {
  const char* name;
  // Requests queued before the measured ticks.
  int waiting;
  // Table size expected after each measured tick.
  std::vector<std::size_t> rowsAfterTick;
  // Readiness tests expected during each measured tick.
  std::vector<int> readinessTestsPerTick;
};

class ReadPerTickTest : public ListenerTest, public ::testing::WithParamInterface<ReadCase> {};

// A tick tests readiness before each read and stops after ten reads or at the first test that
// finds nothing. For eleven waiting: tick one makes 10 tests and 10 reads; tick two reads 1, then
// a second test finds nothing (2 tests). For twenty-five: 10, 10, then 5 reads plus one empty test
// (6), then 1.
TEST_P(ReadPerTickTest, ReadsAtMostTenDatagramsATick) {
  listener.Tick();
  DeliverRequests(GetParam().waiting);
  for (std::size_t tick = 0; tick < GetParam().rowsAfterTick.size(); ++tick) {
    const int testsBefore = host.calls(Op::WaitReadable);
    listener.Tick();
    EXPECT_EQ(table.size(), GetParam().rowsAfterTick[tick]) << "tick " << tick + 1;
    EXPECT_EQ(host.calls(Op::WaitReadable) - testsBefore, GetParam().readinessTestsPerTick[tick])
        << "tick " << tick + 1;
  }
  // No readiness wait in any tick is longer than 10 microseconds, so a tick never blocks for long.
  EXPECT_EQ(host.longestWait(), std::chrono::microseconds(10));
  for (std::size_t row = 0; row < table.size(); ++row) {
    // Rows follow the order of arrival: row i holds the request from Mac(i).
    EXPECT_EQ(table.at(row).message.hardwareAddress(), Mac(static_cast<std::uint8_t>(row))) << "order received";
  }
}

INSTANTIATE_TEST_SUITE_P(Queue, ReadPerTickTest,
                         ::testing::Values(ReadCase{"none", 0, {0}, {1}},
                                           ReadCase{"ten", 10, {10, 10}, {10, 1}},
                                           ReadCase{"eleven", 11, {10, 11}, {10, 2}},
                                           ReadCase{"twenty_five", 25, {10, 20, 25, 25}, {10, 10, 6, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct IntakeCase {
  const char* name;
  std::vector<std::uint8_t> datagram;
  bool accepted;
  std::vector<std::uint8_t> stored;  // the 300 bytes kept, when accepted
};

// Bytes counting up from 7 and wrapping past 255. The first byte is forced to 1 so the datagram
// reads as a request.
std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> d(n);
  std::iota(d.begin(), d.end(), std::uint8_t{7});
  d[0] = 1;
  return d;
}

// The stored form of a request: cut or zero-padded to exactly 300 bytes, with the op byte set to
// 2.
std::vector<std::uint8_t> AsReply(std::vector<std::uint8_t> d) {
  d.resize(300, 0);
  d[0] = 2;
  return d;
}

class IntakeTest : public ListenerTest, public ::testing::WithParamInterface<IntakeCase> {};

// One receive per datagram. A request needs op 1 and at least 236 bytes. It is stored as 300 bytes
// with op 2: shorter ones are padded with zeros, longer ones are cut after byte 300.
TEST_P(IntakeTest, TakesFirstByteOneAsRequestWithOpTwo) {
  listener.Tick();
  ASSERT_TRUE(host.Deliver(GetParam().datagram));
  listener.Tick();
  EXPECT_EQ(host.calls(Op::Receive), 1);
  ASSERT_EQ(table.size(), GetParam().accepted ? 1u : 0u);
  if (!GetParam().accepted) return;
  const auto bytes = table.at(0).message.bytes();
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), GetParam().stored);
}

// For example, 235 bytes is rejected and 236 is padded to 300. For 2000 bytes only the first 300
// are kept.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, IntakeTest,
    ::testing::Values(IntakeCase{"one_byte", {1}, false, {}},
                      IntakeCase{"shorter_than_the_fixed_header", Request(Mac(9), 1, 235), false, {}},
                      IntakeCase{"fixed_header_only", Request(Mac(9), 1, 236), true,
                                 AsReply(Request(Mac(9), 1, 236))},
                      IntakeCase{"request", Request(Mac(9)), true, AsReply(Request(Mac(9)))},
                      IntakeCase{"two_thousand_bytes", Pattern(2000), true, AsReply(Pattern(300))},
                      IntakeCase{"empty", {}, false, {}},
                      IntakeCase{"reply_of_another_server", AsReply(Request(Mac(9))), false, {}},
                      IntakeCase{"first_byte_ff", {0xFF, 1, 1}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The tap gets each accepted request with op 1 still in place, in arrival order, together with the
// listening socket. Datagrams that are not requests never reach it.
TEST_F(ListenerTest, TapSeesEveryRequestTakenInWithTheSocket) {
  std::vector<std::vector<std::uint8_t>> seen;
  net::UdpSocket* socket = nullptr;
  listener.SetRequestTap([&](const wire::BootRequest& request, net::UdpSocket& on) {
    seen.emplace_back(request.bytes().begin(), request.bytes().end());
    socket = &on;
  });
  listener.Tick();
  const auto first = Request(Mac(1), 0x11);
  const auto second = Request(Mac(2), 0x22, 320);
  ASSERT_TRUE(host.Deliver(first));
  ASSERT_TRUE(host.Deliver({1}));  // no request: not seen
  ASSERT_TRUE(host.Deliver(AsReply(Request(Mac(9)))));
  ASSERT_TRUE(host.Deliver(second));
  listener.Tick();
  // The one-byte datagram and the op-2 datagram between the two requests are skipped.
  EXPECT_EQ(seen, (std::vector{first, second})) << "as they came, op 1 still";
  EXPECT_EQ(socket, listener.socket());
}

// Another DHCP server on the segment shows in the REQUESTs that name it: the
// dialog gets one warning line per server, and again after an adapter change.
TEST_F(ListenerTest, ARequestToAnotherServerIsOneWarningLinePerServer) {
  // Builds a DHCPREQUEST (option 53, type 3) that names `server` in option 54.
  auto requestTo = [](std::uint8_t last, net::Ipv4Address server) {
    std::vector<std::uint8_t> options{53, 1, 3, 54, 4};
    options.insert(options.end(), server.octets().begin(), server.octets().end());
    options.push_back(testing::BootpFrame::kEndOption);
    return testing::BootpFrame{.chaddr = Mac(last), .options = options}.Bytes();
  };
  listener.Tick();
  // Two requests name .9, one names our own .1, and one names .10. That gives a warning for .9
  // once and for .10, and none for our address.
  for (const auto& datagram : {requestTo(1, {192, 168, 77, 9}), requestTo(2, {192, 168, 77, 9}),
                               requestTo(3, {192, 168, 77, 1}), requestTo(4, {192, 168, 77, 10})}) {
    ASSERT_TRUE(host.Deliver(datagram));
  }
  listener.Tick();
  EXPECT_EQ(dialog.warnings, (std::vector<std::string>{"Another DHCP server is active on this network: 192.168.77.9",
                                                       "Another DHCP server is active on this network: 192.168.77.10"}));
  EXPECT_EQ(table.size(), 4u) << "every request is listed as before";

  Select(kLan);  // chosen again: the dialog has dropped its warnings
  listener.Tick();
  ASSERT_TRUE(host.Deliver(requestTo(1, {192, 168, 77, 9})));
  listener.Tick();
  // .9 is warned again after the reselection, making three lines.
  EXPECT_EQ(dialog.warnings.size(), 3u);
}

// A one-byte datagram with op 1 must not become a row.
TEST_F(ListenerTest, OneByteRequestListsNobody) {
  listener.Tick();
  ASSERT_TRUE(host.Deliver({1}));
  listener.Tick();
  EXPECT_TRUE(table.empty()) << "no all-zero client from a datagram that cannot be a request";
}

// The listening socket is opened with the host's BOOTREQUEST filter turned on.
TEST_F(ListenerTest, AsksTheHostToFilterJunkOnTheListeningSocket) {
  listener.Tick();
  ASSERT_NE(host.openSocket(), nullptr);
  EXPECT_TRUE(host.openSocket()->bootRequestFilter);
}

// A table with room for two. The full message appears once until the list is cleared. Clients
// already listed keep counting: MAC 0 came in both batches, so row 0 has a request count of 2.
TEST_F(ListenerTest, AFullClientListSaysSoOnceAndKeepsCountingListedClients) {
  // A separate table and listener, so the fixture's unbounded table takes no part.
  ClientTable small{host, [] { return plan::TimeOfDay{12, 0, 0}; }, /*capacity=*/2};
  RequestListener full{host, nics, small, dialog};
  dialog.adapterText = kLan;
  full.RestartListening();
  full.Tick();
  DeliverRequests(4);
  full.Tick();
  EXPECT_EQ(small.size(), 2u);
  EXPECT_EQ(dialog.message, kClientListFullMessage);
  dialog.SetMessageText("");
  DeliverRequests(4);
  full.Tick();
  EXPECT_EQ(dialog.message, "") << "said once until the list is cleared";
  EXPECT_EQ(small.at(0).requestCount, 2);
  // Clearing re-arms the message: three new requests overfill the two rows, so the message
  // returns.
  small.ClearClients();
  DeliverRequests(3);
  full.Tick();
  EXPECT_EQ(dialog.message, kClientListFullMessage);
}

struct DroppedCase {
  const char* name;
  std::vector<std::uint8_t> junk;
};

class DroppedCountsTest : public ListenerTest, public ::testing::WithParamInterface<DroppedCase> {};

// Each of the ten junk datagrams uses one of the tick's ten reads. The request behind them waits
// for the next tick.
TEST_P(DroppedCountsTest, DroppedDatagramsCountTowardTheTen) {
  listener.Tick();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(host.Deliver(GetParam().junk));
  DeliverRequests(1);
  listener.Tick();
  EXPECT_TRUE(table.empty());
  listener.Tick();
  EXPECT_EQ(table.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Junk, DroppedCountsTest,
                         ::testing::Values(DroppedCase{"empty", {}}, DroppedCase{"first_byte_two", {2, 1, 6}},
                                           DroppedCase{"one_byte", {1}},
                                           DroppedCase{"short_request", Request(Mac(1), 1, 235)}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failing receive still uses one of the ten reads: ten receive calls in one tick, and nothing is
// listed.
TEST_F(ListenerTest, FailedReceiveCountsAndIsDropped) {
  listener.Tick();
  DeliverRequests(1);
  host.Fail(Op::Receive, net::ErrorKind::kOther);
  listener.Tick();
  EXPECT_EQ(host.calls(Op::Receive), 10);
  EXPECT_TRUE(table.empty());
}

// When the readiness test fails, the tick ends before any receive. The queued datagrams stay and
// are all read on the next tick.
TEST_F(ListenerTest, FailedReadinessTestEndsTheTick) {
  listener.Tick();
  DeliverRequests(3);
  host.Fail(Op::WaitReadable, net::ErrorKind::kOther);
  listener.Tick();
  EXPECT_EQ(host.calls(Op::Receive), 0);
  host.Succeed(Op::WaitReadable);
  listener.Tick();
  EXPECT_EQ(table.size(), 3u);
}

// --- the socket can't be made

struct SocketFailureCase {
  const char* name;
  Op op;
  net::ErrorKind error;
  // Text expected in the one box.
  const char* box;
  // Expected standard output for one listener. Two listeners fail in the test, so it is expected
  // twice.
  const char* output;
};

class SocketFailureTest : public ListenerTest, public ::testing::WithParamInterface<SocketFailureCase> {};

// A socket failure shows one box and then ends the dialog. Ticks of the same listener while the
// box is open make no socket. A second listener with its own dialog still tries its own socket,
// hits the same fault and shows its own box.
TEST_P(SocketFailureTest, ShowsOneBoxThenEndsTheDialog) {
  host.Fail(GetParam().op, GetParam().error);

  // Ticks of this listener that arrive while its box is open do nothing;
  // another listener's are its own (it has its own socket to make).
  FakeDialog otherDialog;
  // A second listener on the same host and catalogue, with its own table and dialog.
  ClientTable otherTable{host};
  RequestListener other{host, nics, otherTable, otherDialog};
  otherDialog.adapterText = kLan;
  other.RestartListening();
  // -1 shows that the box callback never ran.
  int createsDuringBox = -1;
  int createsByOther = -1;
  bool boxOpen = false;
  // Runs while the box is shown. It ticks this listener and then the other, and counts the sockets
  // each one tries to create.
  dialog.whileBoxOpen = [&] {
    if (boxOpen) return;  // a nested box (only if the flag failed) must not recurse forever
    boxOpen = true;
    const int before = host.calls(Op::CreateSocket);
    listener.Tick();
    createsDuringBox = host.calls(Op::CreateSocket) - before;
    other.Tick();
    createsByOther = host.calls(Op::CreateSocket) - before - createsDuringBox;
  };

  ::testing::internal::CaptureStdout();
  listener.Tick();
  // Output is expected once from each listener.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), GetParam().output + std::string(GetParam().output));
  EXPECT_EQ(createsDuringBox, 0);
  EXPECT_EQ(createsByOther, 1);
  EXPECT_EQ(otherDialog.boxes, std::vector<std::string>{GetParam().box});
  EXPECT_EQ(dialog.boxes, std::vector<std::string>{GetParam().box});
  ASSERT_GE(dialog.events.size(), 2u);
  // The box is shown first, and the dialog ends after it is closed.
  EXPECT_EQ(dialog.events.back(), "end") << "the dialog ends after the box was closed";
  EXPECT_EQ(dialog.endCount, 1);

  // A tick that still comes before the window is gone neither retries nor reads.
  dialog.whileBoxOpen = nullptr;
  // The fault is gone, yet the ended listener still makes no new attempt and shows no second box.
  host.Succeed(GetParam().op);
  const int creates = host.calls(Op::CreateSocket);
  listener.Tick();
  EXPECT_EQ(host.calls(Op::CreateSocket), creates);
  EXPECT_EQ(dialog.boxes.size(), 1u);
  EXPECT_EQ(dialog.endCount, 1);
}

// Only a refused bind gets the rights text. Failing to create the socket also prints to standard
// output; the other cases print nothing.
INSTANTIATE_TEST_SUITE_P(
    Faults, SocketFailureTest,
    ::testing::Values(
        SocketFailureCase{"port_in_use", Op::Bind, net::ErrorKind::kAddressInUse, kSocketErrorMessage, ""},
        SocketFailureCase{"no_such_address", Op::Bind, net::ErrorKind::kAddressNotAvailable, kSocketErrorMessage, ""},
        SocketFailureCase{"bind_other_failure", Op::Bind, net::ErrorKind::kOther, kSocketErrorMessage, ""},
        SocketFailureCase{"bind_not_permitted", Op::Bind, net::ErrorKind::kPermissionDenied, kSocketRightsMessage, ""},
        SocketFailureCase{"broadcast_refused", Op::EnableBroadcast, net::ErrorKind::kPermissionDenied,
                          kSocketErrorMessage, ""},
        SocketFailureCase{"socket_not_created", Op::CreateSocket, net::ErrorKind::kOther, kSocketErrorMessage,
                          "Error: Socket error\n"},
        SocketFailureCase{"socket_not_permitted", Op::CreateSocket, net::ErrorKind::kPermissionDenied,
                          kSocketErrorMessage, "Error: Socket error\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The box keeps its text as its first line; who holds the port, where the
// host can tell, is the second. Other failures ask nobody.
TEST_F(ListenerTest, PortInUseNamesItsHolderOnASecondLine) {
  struct Case {
    const char* what;
    net::ErrorKind error;
    std::vector<net::PortHolder> holders;
    bool lookupFails;
    std::string box;
    // How many port-holder lookups the case expects. Only kAddressInUse asks.
    std::size_t lookups;
  };
  const std::vector<Case> cases{
      {"one holder", net::ErrorKind::kAddressInUse, {{1234, "dnsmasq", {}}}, false,
       std::string(kSocketErrorMessage) + "\nPort 67 on 192.168.77.1 is held by dnsmasq (process 1234)", 1},
      {"holder not found", net::ErrorKind::kAddressInUse, {}, false, kSocketErrorMessage, 1},
      {"the host can't tell", net::ErrorKind::kAddressInUse, {{1234, "dnsmasq", {}}}, true, kSocketErrorMessage, 1},
      {"no right to the port", net::ErrorKind::kPermissionDenied, {{1234, "dnsmasq", {}}}, false,
       kSocketRightsMessage, 0},
      {"address not ours", net::ErrorKind::kAddressNotAvailable, {{1234, "dnsmasq", {}}}, false, kSocketErrorMessage,
       0},
  };
  // Each case builds its own host, catalogue, table and dialog, so faults and recorded lookups
  // don't carry over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHostServices failing;
    testing::AddAdapter(failing, Lan(net::Ipv4Address(192, 168, 77, 1)));
    failing.Fail(Op::Bind, c.error);
    failing.portHolders = c.holders;
    if (c.lookupFails) failing.Fail(Op::FindPortHolders, net::ErrorKind::kOther);
    net::CNICUtil adapters{failing};
    adapters.Refresh();
    ClientTable clients{failing};
    FakeDialog shown;
    RequestListener failingListener{failing, adapters, clients, shown};
    shown.adapterText = kLan;
    // Sets the server text directly, as Select does in the fixture.
    SetIpText(shown.server, "192.168.77.1");
    failingListener.RestartListening();
    failingListener.Tick();
    EXPECT_EQ(shown.boxes, std::vector<std::string>{c.box});
    ASSERT_EQ(failing.portHolderQueries().size(), c.lookups);
    if (c.lookups != 0) {
      // The lookup asks about the bound address and the server port.
      EXPECT_EQ(failing.portHolderQueries()[0].address, net::Ipv4Address(192, 168, 77, 1));
      EXPECT_EQ(failing.portHolderQueries()[0].port, wire::kServerPort);
    }
    EXPECT_EQ(shown.endCount, 1);
  }
}

// With nothing to listen on, the message says why each adapter was left out.
TEST_F(ListenerTest, NotListeningSaysWhyEachAdapterWasLeftOut) {
  // One adapter without an IPv4 address and one virtual bridge. The message counts both and gives
  // a reason for each, in catalogue order.
  net::AdapterInfo unaddressed = Lan(net::Ipv4Address(192, 168, 77, 1)).Info();
  unaddressed.friendlyName = "eth1";
  // Removing the first unicast address is what makes the adapter count as having no IPv4 address.
  unaddressed.firstUnicast.reset();
  net::AdapterInfo bridge = Lan(net::Ipv4Address(10, 0, 0, 1)).Info();
  bridge.friendlyName = "br0";
  bridge.description = "Virtual network adapter (bridge)";
  bridge.kind = "bridge";
  host.adapters = {unaddressed, bridge};
  nics.Refresh();
  Select(net::kNoAdapterPlaceholder);
  // kNoSuchDevice leads to the not-listening message rather than a box.
  host.Fail(Op::Bind, net::ErrorKind::kNoSuchDevice);
  listener.Tick();
  EXPECT_EQ(dialog.message, std::string(kNotListeningMessage) +
                                "\n2 adapters left out: eth1 has no IPv4 address (give the PC an address in the "
                                "devices' subnet); br0 is virtual (bridge)");
}

// Where the host says a refused bind means "held exclusively" (Windows), the
// box says that and asks for no rights nor root.
TEST_F(ListenerTest, RefusedPortIsWordedAsTheHostMeansIt) {
  host.Fail(Op::Bind, net::ErrorKind::kPermissionDenied);
  // The host says how it means a refused bind. That decides which text a kPermissionDenied bind
  // gets.
  host.portRefusal = net::PortRefusal::kHeldExclusively;
  listener.Tick();
  EXPECT_EQ(dialog.boxes, std::vector<std::string>{kSocketHeldExclusivelyMessage});
  const std::string text = kSocketHeldExclusivelyMessage;
  EXPECT_EQ(text.find("root"), std::string::npos);
  EXPECT_NE(text.find("port 67"), std::string::npos);
  EXPECT_NE(text.find("Internet Connection Sharing"), std::string::npos);

  // Other failures keep the general text whatever the host.
  EXPECT_STREQ(SocketFailureMessage(net::ErrorKind::kAddressInUse, host), kSocketErrorMessage);
  host.portRefusal = net::PortRefusal::kMissingRight;
  EXPECT_STREQ(SocketFailureMessage(net::ErrorKind::kPermissionDenied, host), kSocketRightsMessage);
}

// The rights text is its own message. It names port 67 and points to the README, and it does not
// blame another BOOTP server.
TEST_F(ListenerTest, RightsMessageNamesCauseAndRemedy) {
  const std::string text = kSocketRightsMessage;
  EXPECT_NE(text, kSocketErrorMessage);
  EXPECT_EQ(text.find("other BOOTP Server"), std::string::npos);
  EXPECT_NE(text.find("port 67"), std::string::npos);
  EXPECT_NE(text.find("README"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::server
