// The relation list's automatic answers over the fake host services: states
// in the list, results in the history, and nothing once they are off.
#include "bootp/relation_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host_services.h"
#include "memory_relation_files.h"
#include "support/bootp_frames.h"

namespace tarnwick::bootp {
namespace {

using namespace std::chrono_literals;
using tarnwick::testing::FakeHostServices;
using ArpScript = FakeHostServices::ArpScript;

constexpr Ipv4Address kServer(192, 168, 77, 1);
constexpr MacAddress kMacA{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x01};
constexpr MacAddress kMacB{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x02};
// Not in the list and different from both devices, so an ARP answer with it reports the address as
// held by another host.
constexpr MacAddress kHolder{0x02, 0x00, 0x00, 0x00, 0x00, 0x99};

// Builds a BOOTP request with only the client hardware address set; the list is matched on that
// address.
std::vector<std::uint8_t> RequestFrom(const MacAddress& mac) { return tarnwick::testing::BootpFrame{.chaddr = mac}.Bytes(); }

class RelationAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Load must succeed before Add; the entries take their indexes in the order they are added, so
    // state(0) is kMacA and state(1) is kMacB.
    ASSERT_EQ(book.Load(), std::nullopt);
    ASSERT_EQ(book.Add({kMacA, {192, 168, 77, 50}, {255, 255, 255, 0}, kServer, "first"}), std::nullopt);
    // This entry has no gateway, which the history writes as an empty gateway field.
    ASSERT_EQ(book.Add({kMacB, {192, 168, 77, 51}, {255, 255, 255, 0}, std::nullopt, "second"}), std::nullopt);
    auto created = host.CreateUdpSocket();
    socket = std::move(created.value);
    socket->Bind(kServer, kServerPort);
    socket->EnableBroadcast();
  }
  // The pool's threads finish what was submitted, then one tick's poll.
  void Settle() {
    // A failing ASSERT in this helper only leaves Settle, and the calling test goes on to its own
    // checks.
    ASSERT_TRUE(pool.WaitIdle(10s)) << "the fake's probes did not finish";
    // The tests see a probe's result in the list and the history only after this poll, never right
    // after the request.
    answers.Poll();
  }
  std::vector<HistoryRecord> HistoryRecords() {
    HistoryReadResult read;
    EXPECT_EQ(history.Read(read), std::nullopt);
    return read.records;
  }

  FakeHostServices host;
  std::unique_ptr<net::UdpSocket> socket;
  testing::MemoryRelationFiles memory;
  RelationBook book{"/data/relations.csv", memory.Files()};
  History history{"/data/history.csv", memory.Files()};
  ArpProbePool pool{host, 2};
  // Read through the clock lambda by reference, so a test could move it; the fixed time of day and
  // date text make the expected "assigned 09:41:07" and history timestamp exact.
  std::chrono::steady_clock::time_point now{};
  // Declared after the pool, the book and the history, so it is constructed after them and
  // destroyed before them.
  RelationAnswers answers{pool, book, history,
                          {[this] { return now; }, [] { return TimeOfDay{9, 41, 7}; },
                           [] { return std::string("2026-12-16 09:41:07"); }}};
};

TEST_F(RelationAnswersTest, ListedDeviceIsAnsweredAndEndsAssignedInListAndHistory) {
  answers.Start(kServer);
  // The probe's reply carries the device's own MAC, which the test expects to end as assigned.
  host.arpDefault = ArpScript::Answer(kMacA);
  answers.OnRequest(RequestFrom(kMacA), *socket);
  ASSERT_EQ(host.sent().size(), 1u);
  EXPECT_EQ(BootpMessage::FromDatagram(host.sent()[0].bytes).yiaddr(), Ipv4Address(192, 168, 77, 50));
  // The reply has gone out while the probe is still pending, so the entry waits in this state
  // until Settle.
  EXPECT_EQ(StateText(book.state(0)), "answered, checking");
  Settle();
  EXPECT_EQ(StateText(book.state(0)), "assigned 09:41:07");
  EXPECT_EQ(StateText(book.state(1)), "waiting");
  EXPECT_EQ(HistoryRecords(), (std::vector<HistoryRecord>{{"2026-12-16 09:41:07", "auto", "00:1b:1c:0a:00:01",
                                                          "192.168.77.50", "255.255.255.0", "192.168.77.1",
                                                          "assigned"}}));
}

TEST_F(RelationAnswersTest, AnotherHolderFailsTheDeviceWithItsMac) {
  answers.Start(kServer);
  host.arpDefault = ArpScript::Answer(kHolder);
  answers.OnRequest(RequestFrom(kMacB), *socket);
  Settle();
  EXPECT_EQ(StateText(book.state(1)), "failed: 192.168.77.51 is held by 02:00:00:00:00:99");
  const auto records = HistoryRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].gateway, "");
  EXPECT_EQ(records[0].result, "failed: 192.168.77.51 is held by 02:00:00:00:00:99");
}

TEST_F(RelationAnswersTest, StoppedOrUnlistedSendsNothing) {
  // Before Start, a listed device gets no reply.
  answers.OnRequest(RequestFrom(kMacA), *socket);  // never started
  answers.Start(kServer);
  answers.OnRequest(RequestFrom({0x02, 0, 0, 0, 0, 0x42}), *socket);  // not listed
  answers.Stop();
  EXPECT_FALSE(answers.running());
  answers.OnRequest(RequestFrom(kMacA), *socket);
  // After Stop, a poll sends nothing and changes no state either.
  answers.Poll();
  EXPECT_TRUE(host.sent().empty());
  EXPECT_EQ(StateText(book.state(0)), "waiting");
  EXPECT_TRUE(HistoryRecords().empty());
}

}  // namespace
}  // namespace tarnwick::bootp
