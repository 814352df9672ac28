// The commands of tarnwick-cli over the fake host services: arguments, exit
// codes, what goes to standard output and what to standard error.

#include "cli/cli.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bootp/plan.h"
#include "bootp/request_listener.h"
#include "bootp/server_export.h"
#include "cli/adapter_list.h"
#include "cli/arguments.h"
#include "cli/request_monitor.h"
#include "fake_host_services.h"

namespace tarnwick::cli {
namespace {

using net::Ipv4Address;
using testing::FakeHostServices;
using Op = FakeHostServices::Op;
using namespace std::chrono_literals;

constexpr Ipv4Address kAdapterAddress(192, 168, 77, 1);

net::AdapterInfo Adapter(std::uint32_t index, std::string name, std::string description, Ipv4Address address) {
  net::AdapterInfo a;
  a.interfaceIndex = index;
  a.interfaceType = net::kInterfaceEthernet;
  a.operStatus = net::kOperUp;
  a.hardwareAddressLength = 6;
  a.friendlyName = std::move(name);
  a.description = std::move(description);
  a.firstUnicast = address;
  return a;
}

// One usable adapter with a router, one without, one the dialog leaves out.
void AddAdapters(FakeHostServices& host) {
  auto eth0 = Adapter(2, "eth0", "Intel I210", kAdapterAddress);
  eth0.firstGateway = Ipv4Address(192, 168, 77, 254);
  host.adapters = {eth0, Adapter(3, "enp3s0", "Line 4 port", {10, 0, 0, 2}),
                   Adapter(4, "veth9", "Virtual network adapter (veth)", {172, 16, 0, 1})};
  host.addressTable = {{2, kAdapterAddress, {255, 255, 255, 0}}, {3, {10, 0, 0, 2}, {255, 0, 0, 0}}};
}

std::vector<std::uint8_t> Request(std::uint8_t lastMacByte, bool dhcp) {
  std::vector<std::uint8_t> d(dhcp ? 320 : 300, 0);
  d[0] = bootp::kBootRequest;
  d[1] = 1;
  d[2] = 6;
  const std::uint8_t mac[6] = {0x00, 0x1b, 0x1c, 0x0a, 0x00, lastMacByte};
  std::copy(std::begin(mac), std::end(mac), d.begin() + bootp::BootpMessage::kChaddr);
  if (dhcp) {
    std::copy(bootp::kMagicCookie.begin(), bootp::kMagicCookie.end(), d.begin() + bootp::BootpMessage::kVend);
    const std::uint8_t options[] = {53, 1, 1, 255};
    std::copy(std::begin(options), std::end(options), d.begin() + bootp::BootpMessage::kVendOptions);
  }
  return d;
}

constexpr const char* kPlanText =
    "mac,ip,mask,gateway,name\n"
    "00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,192.168.77.1,press1\n"
    "00-1B-1C-0A-00-02,192.168.77.51,255.255.255.0,,\"Pump 3, hall B\"\n";

// Runs the CLI with the fake host and in-memory files and streams.
class CliTest : public ::testing::Test {
 protected:
  CliTest() {
    env.makeHost = [this] {
      auto host = std::make_unique<FakeHostServices>();
      AddAdapters(*host);
      if (failBind) host->Fail(Op::Bind, *failBind);
      this->host = host.get();
      return host;
    };
    env.readFile = [this](const std::string& path, std::size_t) -> std::optional<std::string> {
      const auto found = files.find(path);
      if (found == files.end()) return std::nullopt;
      return found->second;
    };
    env.timeOfDay = [] { return bootp::TimeOfDay{9, 5, 7}; };
  }

  int Run(std::vector<std::string_view> args) {
    out.str("");
    err.str("");
    return RunCli(args, env);
  }

  std::ostringstream out;
  std::ostringstream err;
  Environment env{.out = out, .err = err, .makeHost = nullptr};  // set by the constructor
  std::map<std::string, std::string> files{{"plan.csv", kPlanText}};
  std::optional<net::ErrorKind> failBind;
  FakeHostServices* host = nullptr;  // the last one made, owned by the command while it runs
};

struct UsageCase {
  const char* label;
  std::vector<std::string_view> args;
  std::string message;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.label; }

class CliUsage : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsage, ExitsWithTwoAndOneLineOnStandardError) {
  EXPECT_EQ(Run(GetParam().args), kExitUsage);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "tarnwick-cli: " + GetParam().message + "\nTry 'tarnwick-cli --help'.\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliUsage,
    ::testing::Values(
        UsageCase{"NoArguments", {}, "no command given"},
        UsageCase{"UnknownCommand", {"commision"}, "unknown command commision"},
        UsageCase{"OptionBeforeCommand", {"--plan", "x", "export"}, "unknown option --plan (a command comes first)"},
        UsageCase{"UnknownOption", {"adapters", "--all"}, "unknown option --all for adapters"},
        UsageCase{"OptionOfAnotherCommand", {"listen", "--adapter", "eth0", "--plan", "x"},
                  "unknown option --plan for listen"},
        UsageCase{"MissingValue", {"listen", "--adapter"}, "--adapter needs a value"},
        UsageCase{"StrayWord", {"listen", "eth0"}, "unexpected argument eth0"},
        UsageCase{"RepeatedOption", {"listen", "--adapter", "eth0", "--adapter=eth1"}, "--adapter is given twice"},
        UsageCase{"ListenWithoutAdapter", {"listen", "--seconds", "3"}, "listen needs --adapter NAME"},
        UsageCase{"SecondsNotANumber", {"listen", "--adapter", "eth0", "--seconds", "5s"},
                  "--seconds takes a whole number of seconds from 1, not '5s'"},
        UsageCase{"SecondsZero", {"listen", "--adapter", "eth0", "--seconds=0"},
                  "--seconds takes a whole number of seconds from 1, not '0'"},
        UsageCase{"SecondsTooLarge", {"listen", "--adapter", "eth0", "--seconds", "99999999999"},
                  "--seconds takes a whole number of seconds from 1, not '99999999999'"},
        UsageCase{"AdapterNotUsable", {"listen", "--adapter", "veth9"},
                  "no usable adapter 'veth9' (see 'tarnwick-cli adapters')"},
        UsageCase{"ExportWithoutPlan", {"export", "--format", "kea"}, "export needs --plan FILE"},
        UsageCase{"ExportWithoutFormat", {"export", "--plan", "plan.csv"},
                  "export needs --format dnsmasq|isc-dhcpd|kea"},
        UsageCase{"UnknownFormat", {"export", "--format", "dhcpd", "--plan", "plan.csv"},
                  "unknown format 'dhcpd' (dnsmasq, isc-dhcpd or kea)"},
        UsageCase{"PlanUnreadable", {"export", "--format", "kea", "--plan", "missing.csv"},
                  "cannot read the plan missing.csv"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CliTest, HelpAndVersion) {
  EXPECT_EQ(Run({"--help"}), kExitOk);
  EXPECT_EQ(out.str(), UsageText());
  for (const char* command : {"adapters", "listen --adapter NAME [--seconds N]",
                              "export --format dnsmasq|isc-dhcpd|kea --plan FILE"}) {
    EXPECT_NE(out.str().find(command), std::string::npos) << command;
  }
  EXPECT_EQ(Run({"listen", "--help"}), kExitOk) << "help wins over a missing option";
  EXPECT_EQ(Run({"--version"}), kExitOk);
  EXPECT_EQ(out.str(), "tarnwick-cli " TARNWICK_EXPECTED_VERSION "\n");
  EXPECT_EQ(err.str(), "");
}

TEST_F(CliTest, ExportPrintsTheCoresFragment) {
  const auto plan = bootp::ReadPlan(kPlanText);
  ASSERT_TRUE(plan.ok());
  for (const auto& [name, format] : std::vector<std::pair<std::string_view, bootp::ServerFormat>>{
           {"dnsmasq", bootp::ServerFormat::kDnsmasq},
           {"isc-dhcpd", bootp::ServerFormat::kIscDhcpd},
           {"kea", bootp::ServerFormat::kKea}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Run({"export", "--format", name, "--plan", "plan.csv"}), kExitOk);
    EXPECT_EQ(out.str(), bootp::ExportPlan(plan.entries, format));
    EXPECT_EQ(err.str(), "");
  }
  EXPECT_EQ(host, nullptr) << "export needs no network";
}

TEST_F(CliTest, BadPlanExitsWithTwoAndTheLine) {
  files["bad.csv"] = std::string(kPlanText) + "00:1b:1c:0a:00:03,192.168.77.50,255.255.255.0,,\n";
  EXPECT_EQ(Run({"export", "--format=dnsmasq", "--plan=bad.csv"}), kExitUsage);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "tarnwick-cli: bad.csv: line 4: ip 192.168.77.50 is already planned on line 2\n");
}

TEST_F(CliTest, AdaptersAsTheDialogListsThem) {
  EXPECT_EQ(Run({"adapters"}), kExitOk);
  EXPECT_EQ(out.str(),
            "enp3s0\t10.0.0.2/255.0.0.0\t-\tenp3s0 - Line 4 port\n"
            "eth0\t192.168.77.1/255.255.255.0\t192.168.77.254\teth0 - Intel I210\n");
  EXPECT_EQ(err.str(), "");
}

TEST_F(CliTest, NoUsableAdapterIsSaidOnStandardError) {
  env.makeHost = [] { return std::make_unique<FakeHostServices>(); };
  EXPECT_EQ(Run({"adapters"}), kExitOk);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("no usable adapter (the dialog shows --------)"), std::string::npos) << err.str();
}

TEST_F(CliTest, AdapterFoundByInterfaceNameOrDisplayText) {
  FakeHostServices fake;
  AddAdapters(fake);
  const auto adapters = UsableAdapters(fake);
  ASSERT_EQ(adapters.size(), 2u);
  const UsableAdapter* byName = FindUsableAdapter(adapters, "eth0");
  const UsableAdapter* byText = FindUsableAdapter(adapters, "eth0 - Intel I210");
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName, byText);
  EXPECT_EQ(byName->info.address, "192.168.77.1");
  EXPECT_EQ(FindUsableAdapter(adapters, "eth0 - "), nullptr);
  EXPECT_EQ(FindUsableAdapter(adapters, "veth9"), nullptr);
}

TEST(RequestMonitor, OpensPort67AsTheDialogAndCountsPerMac) {
  FakeHostServices host;
  RequestMonitor monitor(host, [] { return bootp::TimeOfDay{14, 3, 9}; });
  ASSERT_TRUE(monitor.Open(kAdapterAddress).ok());
  const auto socket = host.openSocket();
  ASSERT_TRUE(socket);
  EXPECT_EQ(socket->boundAddress, kAdapterAddress);
  EXPECT_EQ(socket->boundPort, bootp::kServerPort);
  EXPECT_TRUE(socket->broadcast);

  std::vector<std::uint8_t> reply = Request(1, false);
  reply[0] = bootp::kBootReply;
  for (auto datagram : {Request(1, true), reply, Request(2, false), Request(1, true), std::vector<std::uint8_t>{}}) {
    ASSERT_TRUE(host.Deliver(datagram));
  }
  std::vector<std::string> lines;
  for (int i = 0; i < 6; ++i) {
    const auto next = monitor.Next(0us);
    ASSERT_TRUE(next.ok());
    if (next.value) lines.push_back(*next.value);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"14:03:09 00:1b:1c:0a:00:01 DHCP 1", "14:03:09 00:1b:1c:0a:00:02 BOOTP 1",
                                             "14:03:09 00:1b:1c:0a:00:01 DHCP 2"}));
}

TEST(RequestMonitor, FailedWaitIsReturned) {
  FakeHostServices host;
  RequestMonitor monitor(host, [] { return bootp::TimeOfDay{}; });
  ASSERT_TRUE(monitor.Open(kAdapterAddress).ok());
  host.Fail(Op::WaitReadable, net::ErrorKind::kOther);
  EXPECT_FALSE(monitor.Next(0us).ok());
}

TEST_F(CliTest, ListenPrintsEachRequestUntilTheSecondsAreOver) {
  // A clock that moves 100 ms per look; the first look after the bind brings a request.
  auto now = std::chrono::steady_clock::time_point{};
  int looks = 0;
  env.now = [&] {
    if (++looks == 2) host->Deliver(Request(7, true));
    return now += 100ms;
  };
  EXPECT_EQ(Run({"listen", "--adapter", "eth0 - Intel I210", "--seconds", "2"}), kExitOk);
  EXPECT_EQ(out.str(), "09:05:07 00:1b:1c:0a:00:07 DHCP 1\n");
  EXPECT_EQ(err.str(), "tarnwick-cli: listening on eth0 - Intel I210 (192.168.77.1, port 67)\n");
  EXPECT_GE(looks, 20);
  EXPECT_LE(looks, 22) << "the run ends with its seconds";
}

TEST_F(CliTest, ListenWithoutPortExitsWithThreeAndTheDialogsText) {
  struct Case {
    net::ErrorKind kind;
    const char* text;
  };
  for (const Case& c : {Case{net::ErrorKind::kPermissionDenied, bootp::kSocketRightsMessage},
                        Case{net::ErrorKind::kAddressInUse, bootp::kSocketErrorMessage},
                        Case{net::ErrorKind::kNoSuchDevice, bootp::kSocketErrorMessage}}) {
    SCOPED_TRACE(net::ErrorKindName(c.kind));
    failBind = c.kind;
    EXPECT_EQ(Run({"listen", "--adapter", "eth0"}), kExitNoPort);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str().rfind(std::string(c.text) + "\n", 0), 0u) << err.str();
  }
}

}  // namespace
}  // namespace tarnwick::cli
