// The relation list's automatic answers over the fake host services: states
// in the list, results in the history, and nothing once they are off.
#include "server/relation_answers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <string>
#include <vector>

#include "support/memory_host_files.h"
#include "support/bootp_frames.h"
#include "support/fake_host_services.h"

namespace tarnwick::server {
namespace {

using namespace std::chrono_literals;
using tarnwick::testing::FakeHostServices;
using ArpScript = FakeHostServices::ArpScript;

constexpr net::Ipv4Address kServer(192, 168, 77, 1);
constexpr wire::MacAddress kMacA{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x01};
constexpr wire::MacAddress kMacB{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x02};
constexpr wire::MacAddress kHolder{0x02, 0x00, 0x00, 0x00, 0x00, 0x99};

std::vector<std::uint8_t> RequestFrom(const wire::MacAddress& mac) { return tarnwick::testing::BootpFrame{.chaddr = mac}.Bytes(); }

class RelationAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(book.Load(), std::nullopt);
    ASSERT_EQ(book.Add({kMacA, {192, 168, 77, 50}, {255, 255, 255, 0}, kServer, "first"}), std::nullopt);
    ASSERT_EQ(book.Add({kMacB, {192, 168, 77, 51}, {255, 255, 255, 0}, std::nullopt, "second"}), std::nullopt);
    auto created = host.CreateUdpSocket();
    socket = std::move(created.value);
    socket->Bind(kServer, wire::kServerPort);
    socket->EnableBroadcast();
  }
  // The pool's threads finish what was submitted, then one tick's poll.
  void Settle() {
    ASSERT_TRUE(pool.WaitIdle(10s)) << "the fake's probes did not finish";
    answers.Poll();
  }
  std::vector<plan::HistoryRecord> HistoryRecords() {
    plan::HistoryReadResult read;
    EXPECT_EQ(history.Read(read), std::nullopt);
    return read.records;
  }

  FakeHostServices host;
  std::unique_ptr<net::UdpSocket> socket;
  testing::MemoryHostFiles memory;
  plan::RelationBook book{"/data/relations.csv", memory.Files()};
  plan::History history{"/data/history.csv", memory.Files()};
  ArpProbePool pool{host, 2};
  std::chrono::steady_clock::time_point now{};
  RelationAnswers answers{pool, book, history,
                          {[this] { return now; }, [] { return plan::TimeOfDay{9, 41, 7}; },
                           [] { return std::string("2026-12-16 09:41:07"); }}};
};

TEST_F(RelationAnswersTest, ListedDeviceIsAnsweredAndEndsAssignedInListAndHistory) {
  answers.Start(kServer);
  host.arpDefault = ArpScript::Answer(kMacA);
  answers.HandleRequest(RequestFrom(kMacA), *socket);
  ASSERT_EQ(host.sent().size(), 1u);
  EXPECT_EQ(wire::BootpMessage::FromDatagram(host.sent()[0].bytes).yiaddr(), net::Ipv4Address(192, 168, 77, 50));
  EXPECT_EQ(plan::StateText(book.state(0)), "answered, checking");
  Settle();
  EXPECT_EQ(plan::StateText(book.state(0)), "assigned 09:41:07");
  EXPECT_EQ(plan::StateText(book.state(1)), "waiting");
  EXPECT_EQ(HistoryRecords(), (std::vector<plan::HistoryRecord>{{"2026-12-16 09:41:07", "auto", "00:1b:1c:0a:00:01",
                                                          "192.168.77.50", "255.255.255.0", "192.168.77.1",
                                                          "assigned"}}));
}

// The dialog tells what the device said of itself; the record keeps it beside the result.
TEST_F(RelationAnswersTest, HistoryRecordsTheNamesTheDeviceGaveOfItself) {
  std::vector<wire::MacAddress> asked;
  answers.SetDeviceNames([&asked](const wire::MacAddress& mac) {
    asked.push_back(mac);
    return plan::DeviceNames{"WAGO Kontakttechnik GmbH", "press-7", "acme-plc"};
  });
  answers.Start(kServer);
  host.arpDefault = ArpScript::Answer(kMacA);
  answers.HandleRequest(RequestFrom(kMacA), *socket);
  Settle();
  EXPECT_EQ(asked, std::vector<wire::MacAddress>{kMacA});
  EXPECT_EQ(HistoryRecords(), (std::vector<plan::HistoryRecord>{{"2026-12-16 09:41:07", "auto", "00:1b:1c:0a:00:01",
                                                          "192.168.77.50", "255.255.255.0", "192.168.77.1",
                                                          "assigned", "WAGO Kontakttechnik GmbH", "press-7",
                                                          "acme-plc"}}));
}

TEST_F(RelationAnswersTest, RelayedDeviceIsAcknowledgedThroughTheRelayInListAndHistory) {
  answers.Start(kServer);
  const auto relayed = tarnwick::testing::BootpFrame{.giaddr = net::Ipv4Address(192, 168, 88, 1), .chaddr = kMacB}.Bytes();
  answers.HandleRequest(relayed, *socket, FakeHostServices::UnicastFrom({192, 168, 77, 9}, 67, kServer));
  Settle();
  const std::string text = "acknowledged through relay 192.168.88.1 (not checked: ARP does not cross a router)";
  EXPECT_EQ(plan::StateText(book.state(1)), text);
  EXPECT_TRUE(host.arpProbes().empty());
  EXPECT_EQ(HistoryRecords(), (std::vector<plan::HistoryRecord>{{"2026-12-16 09:41:07", "auto", "00:1b:1c:0a:00:02",
                                                          "192.168.77.51", "255.255.255.0", "", text}}));
}

// 1000 RELEASEs and DECLINEs in a listed MAC's name, as a host on the
// segment can send them: the history gains nothing from them.
TEST_F(RelationAnswersTest, SpoofedReleasesAndDeclinesLeaveTheHistoryAlone) {
  answers.Start(kServer);
  for (int i = 0; i < 1000; ++i) {
    const std::uint8_t type = i % 2 == 0 ? 7 : 4;  // RELEASE, DECLINE
    answers.HandleRequest(
        tarnwick::testing::BootpFrame{.chaddr = kMacA,
                                      .options = std::vector<std::uint8_t>{53, 1, type, 54, 4, 192, 168, 77, 1, 255}}
            .Bytes(),
        *socket);
  }
  Settle();
  EXPECT_TRUE(HistoryRecords().empty());
  EXPECT_EQ(plan::StateText(book.state(0)), "waiting");
}

// The device's own RELEASE after our ACK, and a relay's copy of it: one line.
TEST_F(RelationAnswersTest, ReleaseAfterOurAckIsOneLine) {
  answers.Start(kServer);
  answers.HandleRequest(
      tarnwick::testing::BootpFrame{
          .chaddr = kMacA,
          .options = std::vector<std::uint8_t>{53, 1, 3, 54, 4, 192, 168, 77, 1, 50, 4, 192, 168, 77, 50, 255}}
          .Bytes(),
      *socket);
  const auto release =
      tarnwick::testing::BootpFrame{.ciaddr = {192, 168, 77, 50},
                                    .chaddr = kMacA,
                                    .options = std::vector<std::uint8_t>{53, 1, 7, 54, 4, 192, 168, 77, 1, 255}}
          .Bytes();
  answers.HandleRequest(release, *socket, FakeHostServices::UnicastFrom({192, 168, 77, 50}, 68, kServer));
  answers.HandleRequest(release, *socket, FakeHostServices::UnicastFrom({192, 168, 77, 9}, 67, kServer));
  Settle();
  const auto records = HistoryRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].result, "released");
}

TEST_F(RelationAnswersTest, AnotherHolderFailsTheDeviceWithItsMac) {
  answers.Start(kServer);
  host.arpDefault = ArpScript::Answer(kHolder);
  answers.HandleRequest(RequestFrom(kMacB), *socket);
  Settle();
  EXPECT_EQ(plan::StateText(book.state(1)), "failed: the address is held by another device (MAC 02:00:00:00:00:99)");
  const auto records = HistoryRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].gateway, "");
  EXPECT_EQ(records[0].result, "failed: the address is held by another device (MAC 02:00:00:00:00:99)");
}

// The list and the history say why in Write's words: here the device took
// another server's offer, or did not answer at its address in time.
TEST_F(RelationAnswersTest, FailuresKeepWritesReasonsInListAndHistory) {
  answers.Start(kServer);
  answers.HandleRequest(
      tarnwick::testing::BootpFrame{.chaddr = kMacA, .options = std::vector<std::uint8_t>{53, 1, 1, 255}}.Bytes(),
      *socket);
  answers.HandleRequest(
      tarnwick::testing::BootpFrame{
          .chaddr = kMacA,
          .options = std::vector<std::uint8_t>{53, 1, 3, 54, 4, 192, 168, 77, 9, 50, 4, 192, 168, 77, 100, 255}}
          .Bytes(),
      *socket);
  answers.HandleRequest(RequestFrom(kMacB), *socket);  // nobody answers ARP
  Settle();
  EXPECT_EQ(plan::StateText(book.state(0)), "failed: the device chose the DHCP server 192.168.77.9");
  now += 16s;  // the check's 15 s are over
  Settle();
  const std::string silent = "failed: the device does not answer ARP at the address within 15 s";
  EXPECT_EQ(plan::StateText(book.state(1)), silent);
  const auto records = HistoryRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].result, "failed: the device chose the DHCP server 192.168.77.9");
  EXPECT_EQ(records[1].result, silent);
}

TEST_F(RelationAnswersTest, StoppedOrUnlistedSendsNothing) {
  answers.HandleRequest(RequestFrom(kMacA), *socket);  // never started
  answers.Start(kServer);
  answers.HandleRequest(RequestFrom({0x02, 0, 0, 0, 0, 0x42}), *socket);  // not listed
  answers.Stop();
  EXPECT_FALSE(answers.running());
  answers.HandleRequest(RequestFrom(kMacA), *socket);
  answers.Poll();
  EXPECT_TRUE(host.sent().empty());
  EXPECT_EQ(plan::StateText(book.state(0)), "waiting");
  EXPECT_TRUE(HistoryRecords().empty());
}

// Holds every ARP probe until the test lets them all answer: a host that
// answers late, after the run that asked has been started again.
class LateProbes {
 public:
  explicit LateProbes(tarnwick::testing::ForwardingHostServices& host) {
    host.onProbe = [this] {
      std::unique_lock lock(mutex_);
      ++waiting_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
    };
  }
  bool WaitForProbes(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return waiting_ >= count; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

// A check's result belongs to the run that asked for it: the answers start
// over (the list changed) while a probe is under way, and its late answer must
// neither end a device of the new run nor leave the old check "answered".
class RelationAnswersRestartTest : public RelationAnswersTest {
 protected:
  ~RelationAnswersRestartTest() override { late.Open(); }
  tarnwick::testing::ForwardingHostServices gated{host};
  LateProbes late{gated};
  // One worker: the old run's probe finishes first, the new run's waits behind it.
  ArpProbePool latePool{gated, 1};
  RelationAnswers restarted{latePool, book, history,
                            {[this] { return now; }, [] { return plan::TimeOfDay{9, 41, 7}; },
                             [] { return std::string("2026-12-16 09:41:07"); }}};
  void SettleLate() {
    late.Open();
    ASSERT_TRUE(latePool.WaitIdle(10s)) << "the late probes did not finish";
    restarted.Poll();
  }
};

TEST_F(RelationAnswersRestartTest, OldProbeNeverAssignsTheMovedDevice) {
  restarted.Start(kServer);
  restarted.HandleRequest(RequestFrom(kMacA), *socket);  // asks at .50
  ASSERT_TRUE(late.WaitForProbes(1));
  // The operator moves A to .60; A asks again there. Only .50 is held (by A).
  ASSERT_EQ(book.Replace(0, {kMacA, {192, 168, 77, 60}, {255, 255, 255, 0}, kServer, "first"}), std::nullopt);
  host.arpByDestination[net::Ipv4Address(192, 168, 77, 50)] = ArpScript::Answer(kMacA);
  restarted.Start(kServer);
  restarted.HandleRequest(RequestFrom(kMacA), *socket);
  SettleLate();

  EXPECT_EQ(plan::StateText(book.state(0)), "answered, checking") << "nobody holds .60: its check goes on";
  for (const plan::HistoryRecord& record : HistoryRecords()) {
    EXPECT_FALSE(record.ip == "192.168.77.60" && record.result == "assigned") << "a false assignment was recorded";
  }
  EXPECT_EQ(HistoryRecords(), (std::vector<plan::HistoryRecord>{{"2026-12-16 09:41:07", "auto", "00:1b:1c:0a:00:01",
                                                          "192.168.77.50", "255.255.255.0", "192.168.77.1",
                                                          "stopped"}}))
      << "the old run's check ends as stopped";
}

TEST_F(RelationAnswersRestartTest, OldProbeNeverFailsAnotherDevice) {
  restarted.Start(kServer);
  host.arpByDestination[net::Ipv4Address(192, 168, 77, 50)] = ArpScript::Answer(kMacA);
  host.arpByDestination[net::Ipv4Address(192, 168, 77, 51)] = ArpScript::Answer(kMacB);
  restarted.HandleRequest(RequestFrom(kMacA), *socket);
  ASSERT_TRUE(late.WaitForProbes(1));
  restarted.Start(kServer);  // an adapter change
  restarted.HandleRequest(RequestFrom(kMacB), *socket);
  SettleLate();

  EXPECT_EQ(plan::StateText(book.state(1)), "assigned 09:41:07") << "A's late answer was taken for B's check";
  EXPECT_EQ(plan::StateText(book.state(0)), "stopped");
}

TEST_F(RelationAnswersRestartTest, StopEndsChecksUnderWayAsStopped) {
  restarted.Start(kServer);
  restarted.HandleRequest(RequestFrom(kMacB), *socket);
  ASSERT_TRUE(late.WaitForProbes(1));
  restarted.Stop();
  SettleLate();
  EXPECT_EQ(plan::StateText(book.state(1)), "stopped");
  const auto records = HistoryRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].result, "stopped");
}

}  // namespace
}  // namespace tarnwick::server
