// The address keeper over the fake host services and a fake EtherNet/IP
// device: the operation runs on a thread of its own, one at a time per
// address, and its outcome reads as one line.
#include "server/address_keeper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/fake_enip_device.h"
#include "support/fake_host_services.h"
#include "support/probe_executors.h"

namespace tarnwick::server {
namespace {

using namespace std::chrono_literals;
using enip::AddressMethod;
using enip::AddressSourceOutcome;
using tarnwick::testing::FakeEnipDevice;
using tarnwick::testing::FakeHostServices;
using tarnwick::testing::SteppedExecutor;

// The device fake is attached only at this address.
constexpr net::Ipv4Address kDevice(192, 168, 77, 50);
// Nothing is attached here, so a job for this address ends with no device answering.
constexpr net::Ipv4Address kOther(192, 168, 77, 51);
constexpr wire::MacAddress kMac{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x01};

TEST(AddressKeeper, KeepsTheAddressOnAThreadOfItsOwnAndConfirmsIt) {
  FakeHostServices host;
  FakeEnipDevice device;
  device.Attach(host, kDevice);
  // Records the thread that served the device's reply; the hook leaves the bytes unchanged.
  std::atomic<std::thread::id> answeredOn{};
  device.mangle = [&](FakeEnipDevice::Bytes&) { answeredOn = std::this_thread::get_id(); };
  {
    // With no executor given, the keeper runs the job on its own thread. The inner scope ends the
    // keeper before the checks that follow it.
    AddressKeeper keeper(host, {});
    // The last field, 7 here, is the job's purpose, which comes back unchanged in the outcome.
    ASSERT_TRUE(keeper.Submit({kMac, kDevice, AddressMethod::kStatic, 7}));
    ASSERT_TRUE(keeper.WaitIdle(10s)) << "the operation did not end";
    const auto outcomes = keeper.Collect();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].job.purpose, 7);
    EXPECT_EQ(outcomes[0].job.mac, kMac);
    EXPECT_EQ(outcomes[0].result.outcome, AddressSourceOutcome::kConfirmed);
    EXPECT_EQ(KeepResultText(outcomes[0]), "kept: static, confirmed");
    ASSERT_TRUE(outcomes[0].result.identity) << "the identity comes with it";
    EXPECT_TRUE(keeper.Collect().empty()) << "an outcome is collected once";
  }
  // The static job leaves control at 0, while the BOOTP job in the next test leaves it at 1.
  EXPECT_EQ(device.control, 0u);
  EXPECT_NE(answeredOn.load(), std::thread::id{});
  EXPECT_NE(answeredOn.load(), std::this_thread::get_id()) << "the device was spoken to from the caller's thread";
}

TEST(AddressKeeper, OneOperationAtATimePerAddress) {
  FakeHostServices host;
  FakeEnipDevice device;
  device.Attach(host, kDevice);
  SteppedExecutor jobs;
  // Jobs wait in the stepped executor until RunOne is called, so the test decides when each one
  // runs.
  AddressKeeper keeper(host, {}, jobs.executor());
  ASSERT_TRUE(keeper.Submit({kMac, kDevice, AddressMethod::kStatic, 0}));
  EXPECT_TRUE(keeper.Busy(kDevice));
  // The address is already busy, so a job with another method is refused too.
  EXPECT_FALSE(keeper.Submit({kMac, kDevice, AddressMethod::kBootp, 0})) << "a second one for the same address";
  // A different address is accepted and queued behind the first job.
  EXPECT_TRUE(keeper.Submit({{0x02, 0, 0, 0, 0, 2}, kOther, AddressMethod::kStatic, 0}));
  EXPECT_FALSE(keeper.Idle());
  EXPECT_TRUE(host.tcpCalls().empty()) << "nothing runs before its executor runs it";

  // This runs the static job for kDevice, which frees that address and records one set with the
  // value 0.
  ASSERT_TRUE(jobs.RunOne());
  EXPECT_FALSE(keeper.Busy(kDevice));
  EXPECT_EQ(device.sets, (std::vector<std::uint32_t>{0}));
  EXPECT_TRUE(keeper.Submit({kMac, kDevice, AddressMethod::kBootp, 0})) << "free again once it ended";
  // The remaining jobs run in submission order: kOther first, then the BOOTP job.
  ASSERT_TRUE(jobs.RunOne());
  ASSERT_TRUE(jobs.RunOne());
  EXPECT_TRUE(keeper.Idle());
  const auto outcomes = keeper.Collect();
  // Outcomes come back in the order the jobs ended: static, kOther, BOOTP.
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(KeepResultText(outcomes[1]), "not kept: nothing answers at 192.168.77.51");
  EXPECT_TRUE(outcomes[1].result.noDevice());
  EXPECT_EQ(KeepResultText(outcomes[2]), "source: BOOTP, confirmed");
  EXPECT_EQ(device.control, 1u);
}

TEST(AddressKeeper, EachOutcomeInOneLine) {
  struct Case {
    std::optional<AddressMethod> wanted;
    AddressSourceOutcome outcome;
    const char* text;
    const char* line;
  };
  // Each case gives the wanted method, the outcome, the device-level text and the expected line.
  // With no wanted method, the no-answer text is left without a prefix, while the static job for
  // kOther above gets "not kept: ".
  const Case cases[] = {
      {AddressMethod::kStatic, AddressSourceOutcome::kConfirmed, "kept: static, confirmed", "kept: static, confirmed"},
      {AddressMethod::kDhcp, AddressSourceOutcome::kConfirmed, "source: DHCP, confirmed", "source: DHCP, confirmed"},
      {std::nullopt, AddressSourceOutcome::kRead, "source: BOOTP", "source: BOOTP"},
      {AddressMethod::kStatic, AddressSourceOutcome::kRefused,
       "192.168.77.50 refused the change to static: attribute not settable (general status 0x0e)",
       "not kept: 192.168.77.50 refused the change to static: attribute not settable (general status 0x0e)"},
      {AddressMethod::kBootp, AddressSourceOutcome::kNoListener,
       "192.168.77.50 refuses EtherNet/IP (no listener on TCP 44818)",
       "BOOTP not set: 192.168.77.50 refuses EtherNet/IP (no listener on TCP 44818)"},
      {std::nullopt, AddressSourceOutcome::kNoAnswer, "nothing answers at 192.168.77.50",
       "nothing answers at 192.168.77.50"},
  };
  for (const Case& c : cases) {
    // The result starts empty, and only its outcome and text are set, so the line depends on
    // nothing else.
    KeepOutcome outcome{{kMac, kDevice, c.wanted, 0}, {}};
    outcome.result.outcome = c.outcome;
    outcome.result.text = c.text;
    EXPECT_EQ(KeepResultText(outcome), c.line);
  }
}

}  // namespace
}  // namespace tarnwick::server
