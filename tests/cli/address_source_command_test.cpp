// `tarnwick-cli address-source` over the fake host services and a fake
// EtherNet/IP device: its arguments, what it prints, its exit codes.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/cli.h"
#include "support/fake_enip_device.h"
#include "support/fake_host_services.h"

namespace tarnwick::cli {
namespace {

using net::Ipv4Address;
using testing::FakeEnipDevice;
using testing::FakeHostServices;
using namespace std::chrono_literals;

// The same address the commands are given as text, so the attached fake device is the one they
// reach.
constexpr Ipv4Address kDevice(192, 168, 1, 20);

class AddressSourceCommandTest : public ::testing::Test {
 protected:
  AddressSourceCommandTest() {
    device.Attach(host, kDevice);
    // Each RunCli gets a HostServices of its own that forwards to the fixture's fake, so the test
    // can still read the fake's calls and sent data afterwards.
    env.makeHost = [this]() -> std::unique_ptr<net::HostServices> {
      return std::make_unique<testing::ForwardingHostServices>(host);
    };
  }

  int Run(std::vector<std::string_view> args) {
    // Both streams are emptied first, so each check sees only this run's output.
    out.str("");
    err.str("");
    return RunCli(args, env);
  }

  FakeHostServices host;
  FakeEnipDevice device;
  std::ostringstream out;
  std::ostringstream err;
  // Declared after out and err, so the references bind to streams that are already constructed.
  // makeHost is filled in by the constructor.
  Environment env{.out = out, .err = err, .makeHost = nullptr};
};

TEST_F(AddressSourceCommandTest, BadArgumentsExitWithTwo) {
  const struct {
    std::vector<std::string_view> args;
    const char* message;
  } cases[] = {
      {{"address-source"}, "address-source needs IP [static|bootp|dhcp]"},
      {{"address-source", "192.168.1"}, "address-source takes a device's IPv4 address, not '192.168.1'"},
      {{"address-source", "0.0.0.0"}, "address-source takes a device's IPv4 address, not '0.0.0.0'"},
      {{"address-source", "255.255.255.255"}, "address-source takes a device's IPv4 address, not '255.255.255.255'"},
      {{"address-source", "239.1.1.1"}, "address-source takes a device's IPv4 address, not '239.1.1.1'"},
      {{"address-source", "192.168.1.20", "fixed"}, "unknown address source 'fixed' (static, bootp or dhcp)"},
      {{"address-source", "192.168.1.20", "static", "now"}, "unexpected argument now"},
      {{"address-source", "192.168.1.20", "--adapter", "eth0"}, "unknown option --adapter for address-source"},
      {{"adapters", "192.168.1.20"}, "unexpected argument 192.168.1.20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Run(c.args), kExitUsage);
    EXPECT_EQ(out.str(), "");
    // Every usage error is printed as the program prefix, the message and a hint to run --help,
    // and nothing goes to out.
    EXPECT_EQ(err.str(), std::string("tarnwick-cli: ") + c.message + "\nTry 'tarnwick-cli --help'.\n");
  }
  // Checked once after all cases, so no case opened a TCP connection.
  EXPECT_TRUE(host.tcpCalls().empty()) << "no argument error reaches the network";
}

TEST_F(AddressSourceCommandTest, ShowsTheIdentityAndTheSource) {
  // With 0x12 the read shows DHCP plus DNS enable. Without a source word, nothing is set on the
  // device.
  device.control = 0x12;
  EXPECT_EQ(Run({"address-source", "192.168.1.20"}), kExitOk);
  EXPECT_EQ(out.str(),
            "192.168.1.20: Press line 4, vendor id 291, serial 0xc0ffee01\n"
            "  device type 12, product code 4711, revision 3.14, status 0x0030, state 3\n"
            "source: DHCP, DNS enable (configuration control 0x00000012)\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(device.sets.empty());
}

TEST_F(AddressSourceCommandTest, SetsEachSourceAndConfirmsIt) {
  const struct {
    const char* word;
    std::uint32_t held;
    const char* line;
  } cases[] = {
      {"static", 0, "kept: static, confirmed (configuration control 0x00000000)\n"},
      {"BOOTP", 1, "source: BOOTP, confirmed (configuration control 0x00000001)\n"},
      {"dhcp", 2, "source: DHCP, confirmed (configuration control 0x00000002)\n"},
  };
  // Each run prints a "was:" line with the value left by the case before, so was follows the held
  // value. "BOOTP" in capitals shows that the source word is matched without regard to case.
  std::uint32_t was = device.control;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(Run({"address-source", "192.168.1.20", c.word}), kExitOk) << err.str();
    EXPECT_EQ(device.control, c.held);
    const std::string text = out.str();
    EXPECT_NE(text.find("192.168.1.20: Press line 4"), std::string::npos) << text;
    EXPECT_NE(text.find("was: " + std::string(enip::DescribeControl(was))), std::string::npos) << text;
    // Static is reported as "kept:", the other sources as "source:".
    EXPECT_TRUE(text.ends_with(c.line)) << text;
    was = c.held;
  }
}

TEST_F(AddressSourceCommandTest, ExitCodesSayWhatWentWrong) {
  const struct {
    const char* name;
    std::function<void(FakeHostServices&, FakeEnipDevice&)> script;
    int exit;
    const char* error;
  } cases[] = {
      {"refused", [](auto&, FakeEnipDevice& d) { d.setStatus = 0x09; }, kExitFailure,
       "tarnwick-cli: 192.168.1.20 refused the change to static: invalid attribute value (general status 0x09)\n"},
      {"not confirmed", [](auto&, FakeEnipDevice& d) { d.setTakesEffect = false; }, kExitFailure,
       "tarnwick-cli: not confirmed: 192.168.1.20 reads back DHCP after the change to static\n"},
      {"nothing there", [](FakeHostServices& h, auto&) { h.tcpPeers.clear(); }, kExitNoDevice,
       "tarnwick-cli: nothing answers at 192.168.1.20\ntarnwick-cli: connect: timed out\n"},
      {"port refused",
       [](FakeHostServices& h, auto&) { h.tcpPeers[kDevice].connectFailure = net::ErrorKind::kConnectionRefused; },
       kExitNoDevice,
       "tarnwick-cli: 192.168.1.20 refuses EtherNet/IP (no listener on TCP 44818)\n"
       "tarnwick-cli: connect: connection refused\n"},
      {"something else listens",
       [](FakeHostServices& h, auto&) {
         // A listener that answers with an SSH banner. Read as an EtherNet/IP header, it announces
         // more than 600 bytes, which the program reports as a malformed reply.
         h.tcpPeers[kDevice].answer = [](std::span<const std::uint8_t>) {
           const std::string banner = "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n";
           return std::vector<std::uint8_t>(banner.begin(), banner.end());
         };
       },
       kExitNoDevice,
       "tarnwick-cli: 192.168.1.20 is not an EtherNet/IP device (malformed reply)\n"
       "tarnwick-cli: the header announces more than 600 bytes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new fake host and device, so one case's script cannot affect the next. The
    // lambda captures fresh by reference, which holds only because Run is called within the same
    // iteration.
    FakeHostServices fresh;
    FakeEnipDevice plc;
    plc.Attach(fresh, kDevice);
    c.script(fresh, plc);
    env.makeHost = [&fresh]() -> std::unique_ptr<net::HostServices> {
      return std::make_unique<testing::ForwardingHostServices>(fresh);
    };
    EXPECT_EQ(Run({"address-source", "192.168.1.20", "static"}), c.exit);
    EXPECT_EQ(err.str(), c.error);
  }
}

TEST_F(AddressSourceCommandTest, WaitsAsLongAsTheEnvironmentSays) {
  // The reply time comes from the environment. The test sees it as the timeout of the first TCP
  // call and in the error text.
  env.replyTime = [] { return 750ms; };
  // A default peer accepts the connection but never replies, so the wait runs until the reply time
  // ends.
  host.tcpPeers[kDevice] = {};  // listens, says nothing
  EXPECT_EQ(Run({"address-source", "192.168.1.20"}), kExitNoDevice);
  EXPECT_EQ(host.tcpCalls().front().timeout, 750ms);
  EXPECT_NE(err.str().find("not an EtherNet/IP device (no reply to RegisterSession within 750 ms)"), std::string::npos)
      << err.str();
}

TEST_F(AddressSourceCommandTest, HelpDocumentsTheCommandAndItsExitCodes) {
  EXPECT_EQ(Run({"--help"}), kExitOk);
  const std::string help = out.str();
  EXPECT_NE(help.find("  address-source IP [static|bootp|dhcp]\n"), std::string::npos) << help;
  EXPECT_NE(help.find("REPLY_TIMEOUT_MS"), std::string::npos);
  EXPECT_NE(help.find("4 nothing answers at the address"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::cli
