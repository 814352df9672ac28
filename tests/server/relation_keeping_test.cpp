// What follows an automatic answer: the address source a listed device's row
// names is set once the device is assigned, and the result shows in its
// state and in the history; devices without one are left alone.
#include "server/relation_keeping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_host_files.h"
#include "server/relation_answers.h"
#include "support/bootp_frames.h"
#include "support/fake_enip_device.h"
#include "support/fake_host_services.h"
#include "support/keep_pacing.h"
#include "support/probe_executors.h"

namespace tarnwick::server {
namespace {

using tarnwick::testing::FakeEnipDevice;
using tarnwick::testing::FakeHostServices;
using tarnwick::testing::SteppedExecutor;
using ArpScript = FakeHostServices::ArpScript;

constexpr net::Ipv4Address kServer(192, 168, 77, 1);
constexpr net::Ipv4Address kMask(255, 255, 255, 0);
// Three listed devices, in rows 0, 1 and 2 in the order they are added: kKept's row names static
// as its address source, kPlain's names none, and kOther's names BOOTP.
constexpr wire::MacAddress kKept{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x01};
constexpr wire::MacAddress kPlain{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x02};
constexpr wire::MacAddress kOther{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x03};

std::vector<std::uint8_t> RequestFrom(const wire::MacAddress& mac) { return tarnwick::testing::BootpFrame{.chaddr = mac}.Bytes(); }

class RelationKeepingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(book.Load(), std::nullopt);
    ASSERT_EQ(book.Add({kKept, {192, 168, 77, 50}, kMask, kServer, "press1", enip::AddressMethod::kStatic}), std::nullopt);
    ASSERT_EQ(book.Add({kPlain, {192, 168, 77, 51}, kMask, std::nullopt, "press2"}), std::nullopt);
    ASSERT_EQ(book.Add({kOther, {192, 168, 77, 52}, kMask, std::nullopt, "camera", enip::AddressMethod::kBootp}),
              std::nullopt);
    // Only .50 gets a fake EtherNet/IP device. Connections to .52 are refused, which the BOOTP
    // case turns into its "refuses EtherNet/IP" reason.
    device.Attach(host, {192, 168, 77, 50});
    host.tcpPeers[{192, 168, 77, 52}].connectFailure = net::ErrorKind::kConnectionRefused;
    auto created = host.CreateUdpSocket();
    socket = std::move(created.value);
    socket->Bind(kServer, wire::kServerPort);
    socket->EnableBroadcast();
    // With keeping as the follower, an assignment made by answers is passed on to keeping. Answers
    // is started here, so each test can send requests at once.
    answers.SetFollower(&keeping);
    answers.Start(kServer);
  }
  // A device asks and answers ARP at its address; the tick's polls follow.
  void Assign(const wire::MacAddress& mac) {
    // Every ARP probe is answered with this MAC, so the check finds the device at its address. The
    // first Poll already sees the result because the probe pool runs on an inline executor.
    host.arpDefault = ArpScript::Answer(mac);
    answers.HandleRequest(RequestFrom(mac), *socket);
    answers.Poll();
    keeping.Poll();
  }
  std::vector<std::string> HistoryResults() {
    plan::HistoryReadResult read;
    EXPECT_EQ(history.Read(read), std::nullopt);
    std::vector<std::string> results;
    for (const auto& record : read.records) results.push_back(record.ip + " " + record.result);
    return results;
  }

  FakeHostServices host;
  FakeEnipDevice device;
  std::unique_ptr<net::UdpSocket> socket;
  testing::MemoryHostFiles memory;
  plan::RelationBook book{"/data/relations.csv", memory.Files()};
  plan::History history{"/data/history.csv", memory.Files()};
  ArpProbePool probes{host, tarnwick::testing::RunInline};
  // Keeping's jobs wait here until a test calls RunOne, so a test can look at the state both
  // before and after the work with the device.
  SteppedExecutor jobs;
  // Pacing with no real delay; it counts its pauses and calls onPause at each one.
  tarnwick::testing::InstantPacing settling;
  AddressKeeper keeper{host, {}, jobs.executor(), settling.pacing()};
  RelationKeeping keeping{keeper, book, history, [] { return std::string("2026-12-16 09:41:08"); }};
  RelationAnswers answers{probes, book, history,
                          {std::chrono::steady_clock::now, [] { return plan::TimeOfDay{9, 41, 7}; },
                           [] { return std::string("2026-12-16 09:41:07"); }}};
};

TEST_F(RelationKeepingTest, AnAssignedDeviceKeepsItsAddressAndTheListAndHistorySaySo) {
  Assign(kKept);
  // Right after the assignment the keeping job is only queued: the state says "setting static..."
  // and no TCP call has been made yet.
  EXPECT_EQ(plan::StateText(book.state(0)), "assigned 09:41:07, setting static...");
  EXPECT_TRUE(host.tcpCalls().empty()) << "the answers' thread never speaks to the device";
  ASSERT_TRUE(jobs.RunOne());
  keeping.Poll();
  EXPECT_EQ(plan::StateText(book.state(0)), "assigned 09:41:07, kept: static, confirmed");
  EXPECT_EQ(device.control, 0u);
  plan::HistoryReadResult read;
  ASSERT_EQ(history.Read(read), std::nullopt);
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[0].result, "assigned");
  // The second record is keeping's own, with its later timestamp and the kept result, next to the
  // row's address, mask and gateway.
  EXPECT_EQ(read.records[1], (plan::HistoryRecord{"2026-12-16 09:41:08", "auto", "00:1b:1c:0a:00:01", "192.168.77.50",
                                            "255.255.255.0", "192.168.77.1", "kept: static, confirmed"}));
}

TEST_F(RelationKeepingTest, TheRecordOfKeepingCarriesTheDevicesNames) {
  keeping.SetDeviceNames([](const wire::MacAddress& mac) {
    return mac == kKept ? plan::DeviceNames{"Coherent", "press-7", "acme-plc"} : plan::DeviceNames{};
  });
  Assign(kKept);
  ASSERT_TRUE(jobs.RunOne());
  keeping.Poll();
  plan::HistoryReadResult read;
  ASSERT_EQ(history.Read(read), std::nullopt);
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[1], (plan::HistoryRecord{"2026-12-16 09:41:08", "auto", "00:1b:1c:0a:00:01", "192.168.77.50",
                                            "255.255.255.0", "192.168.77.1", "kept: static, confirmed", "Coherent",
                                            "press-7", "acme-plc"}));
}

TEST_F(RelationKeepingTest, WithoutASourceNothingFollowsTheAssignment) {
  Assign(kPlain);
  EXPECT_EQ(plan::StateText(book.state(1)), "assigned 09:41:07");
  // No address source means no job is queued, and the history holds only the assignment.
  EXPECT_EQ(jobs.pending(), 0u);
  EXPECT_EQ(HistoryResults(), std::vector<std::string>{"192.168.77.51 assigned"});
}

// A refused connection does not undo the assignment. The state keeps "assigned" and adds the
// reason, and the history gains a second line with that reason.
TEST_F(RelationKeepingTest, ADeviceThatIsNoEtherNetIpDeviceStaysAssignedWithTheReason) {
  Assign(kOther);
  ASSERT_TRUE(jobs.RunOne());
  keeping.Poll();
  EXPECT_EQ(plan::StateText(book.state(2)),
            "assigned 09:41:07, BOOTP not set: 192.168.77.52 refuses EtherNet/IP (no listener on TCP 44818)");
  EXPECT_EQ(HistoryResults(),
            (std::vector<std::string>{
                "192.168.77.52 assigned",
                "192.168.77.52 BOOTP not set: 192.168.77.52 refuses EtherNet/IP (no listener on TCP 44818)"}));
}

TEST_F(RelationKeepingTest, ADeviceThatOpensItsPortAMomentAfterItsAddressIsKeptAllTheSame) {
  host.tcpPeers.erase({192, 168, 77, 50});
  host.tcpPeers[{192, 168, 77, 50}].connectFailure = net::ErrorKind::kConnectionRefused;
  // The listener appears only at the third pause, so keeping must retry after a refusal rather
  // than give up. Ending at exactly 3 pauses shows it stops pausing once it is connected.
  settling.onPause = [this] {
    if (settling.pauses == 3) device.Attach(host, {192, 168, 77, 50});  // its stack is up
  };
  Assign(kKept);
  ASSERT_TRUE(jobs.RunOne());
  keeping.Poll();
  EXPECT_EQ(plan::StateText(book.state(0)), "assigned 09:41:07, kept: static, confirmed");
  EXPECT_EQ(settling.pauses, 3);
}

TEST_F(RelationKeepingTest, AResultThatComesAfterTheDeviceAskedAgainLeavesItsNewStateAlone) {
  Assign(kKept);
  // It asks again (a power cycle) before the operation ends: its new round shows.
  host.arpDefault = ArpScript::NoAnswer();
  answers.HandleRequest(RequestFrom(kKept), *socket);
  EXPECT_EQ(plan::StateText(book.state(0)), "answered, checking");
  ASSERT_TRUE(jobs.RunOne());
  keeping.Poll();
  // The late result is still written to the history, but Poll does not overwrite the newer
  // "answered, checking" state with it.
  EXPECT_EQ(plan::StateText(book.state(0)), "answered, checking");
  EXPECT_EQ(HistoryResults(),
            (std::vector<std::string>{"192.168.77.50 assigned", "192.168.77.50 kept: static, confirmed"}))
      << "what was done is in the history all the same";
}

}  // namespace
}  // namespace tarnwick::server
