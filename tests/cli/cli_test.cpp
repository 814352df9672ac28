// The commands of tarnwick-cli over the fake host services: arguments, exit
// codes, what goes to standard output and what to standard error.

#include "cli/cli.h"
#include "cli/terminal_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "cli/adapter_list.h"
#include "cli/arguments.h"
#include "cli/commission_report.h"
#include "cli/listen_report.h"
#include "cli/request_monitor.h"
#include "maker/maker.h"
#include "net/display_text.h"
#include "plan/plan.h"
#include "plan/server_export.h"
#include "server/address_assignment.h"
#include "server/request_listener.h"
#include "support/bootp_frames.h"
#include "support/fake_enip_device.h"
#include "support/fake_host_services.h"
#include "support/hex.h"
#include "support/keep_pacing.h"
#include "support/probe_executors.h"

namespace tarnwick::cli {
namespace {

using net::Ipv4Address;
using testing::FakeHostServices;
using Op = FakeHostServices::Op;
using namespace std::chrono_literals;

// The address of eth0, the one adapter with a router. It is what port 67 is bound to, what the
// listening and answering lines name, and what a plan must not hand to a device.
constexpr Ipv4Address kAdapterAddress(192, 168, 77, 1);

// Builds an adapter that is up, Ethernet and has a six-byte hardware address, so it passes every
// check by default; a test makes it unusable by changing one field, such as the interface type or
// clearing `firstUnicast`. No gateway is set, so the router column shows "-".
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
  // Only eth0 gets a gateway, so it alone shows a router in the adapters listing.
  auto eth0 = Adapter(2, "eth0", "Intel I210", kAdapterAddress);
  eth0.firstGateway = Ipv4Address(192, 168, 77, 254);
  // The host's order is eth0, enp3s0, veth9. `adapters --all` keeps that order, while plain
  // `adapters` prints enp3s0 before eth0. veth9's description marks it as virtual, so it is left
  // out of the dialog but still has an address here.
  host.adapters = {eth0, Adapter(3, "enp3s0", "Line 4 port", {10, 0, 0, 2}),
                   Adapter(4, "veth9", "Virtual network adapter (veth)", {172, 16, 0, 1})};
  // Each row gives interface index, address and mask; the mask shown after the slash in the
  // listing, and the subnet an export serves, come from this table, not from the adapter record.
  host.addressTable = {{2, kAdapterAddress, {255, 255, 255, 0}},
                       {3, {10, 0, 0, 2}, {255, 0, 0, 0}},
                       {4, {172, 16, 0, 1}, {255, 255, 0, 0}}};
}

// A request of the device with `lastMacByte`: BOOTP without a cookie in 300
// bytes, or DHCP with `dhcpOptions` in 320.
testing::BootpFrame DeviceFrame(std::uint8_t lastMacByte,
                                std::optional<std::vector<std::uint8_t>> dhcpOptions = std::nullopt) {
  // The two lengths tell the kinds apart in the tests: a plain BOOTP request is 300 bytes with no
  // magic cookie, and a DHCP one is 320 bytes with `dhcpOptions` after the cookie. The xid is zero
  // in both.
  const std::size_t length = dhcpOptions ? 320 : 300;
  return {.xid = 0,
          .chaddr = {0x00, 0x1b, 0x1c, 0x0a, 0x00, lastMacByte},
          .options = std::move(dhcpOptions),
          .length = length};
}
// A BOOTP request, or a DHCP DISCOVER.
std::vector<std::uint8_t> Request(std::uint8_t lastMacByte, bool dhcp) {
  // Option 53 with value 1 marks a DHCP DISCOVER; 255 ends the options. Without options the frame
  // is read as plain BOOTP.
  if (!dhcp) return DeviceFrame(lastMacByte).Bytes();
  return DeviceFrame(lastMacByte, std::vector<std::uint8_t>{53, 1, 1, 255}).Bytes();
}

constexpr const char* kPlanText =
    "mac,ip,mask,gateway,name\n"
    "00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,192.168.77.1,press1\n"
    "00-1B-1C-0A-00-02,192.168.77.51,255.255.255.0,,\"Pump 3, hall B\"\n";

// Runs the CLI with the fake host and in-memory files and streams.
class CliTest : public ::testing::Test {
 protected:
  // Each call of `makeHost` makes a new fake, keeps it in `hosts` and gives the command only a
  // forwarder. The fake therefore outlives the command, and `host` can be inspected after `Run`.
  // `failBind`, `portHolders` and `portRefusal` are read when the host is made, so a test sets
  // them before it runs.
  CliTest() {
    env.makeHost = [this]() -> std::unique_ptr<net::HostServices> {
      auto& made = hosts.emplace_back(std::make_unique<FakeHostServices>());
      AddAdapters(*made);
      // An injected bind failure makes opening port 67 fail with that error kind, which the port
      // tests map to exit code 3 and the matching message.
      if (failBind) made->Fail(Op::Bind, *failBind);
      made->portHolders = portHolders;
      made->portRefusal = portRefusal;
      // Updated on every call, so after several runs in one test `host` is the last one made.
      host = made.get();
      return std::make_unique<testing::ForwardingHostServices>(*made);
    };
    // The size limit is ignored here. A path missing from `files` gives nullopt, which the CLI
    // reports as "cannot read the plan" with exit code 2.
    env.readFile = [this](const std::string& path, std::size_t) -> std::optional<std::string> {
      const auto found = files.find(path);
      if (found == files.end()) return std::nullopt;
      return found->second;
    };
    // A fixed time of day, so every printed line starts with 09:05:07 whatever the real clock
    // says.
    env.timeOfDay = [] { return plan::TimeOfDay{9, 5, 7}; };
  }

  // Both streams are emptied first, so each expectation sees only this run's output. `host` and
  // `hosts` are kept across runs.
  int Run(std::vector<std::string_view> args) {
    out.str("");
    err.str("");
    return RunCli(args, env);
  }

  std::ostringstream out;
  std::ostringstream err;
  // `env` refers to `out` and `err`, so those two must stay declared above it, where they are
  // already constructed when it is initialised.
  Environment env{.out = out, .err = err, .makeHost = nullptr};  // set by the constructor
  std::map<std::string, std::string> files{{"plan.csv", kPlanText}};
  std::optional<net::ErrorKind> failBind;
  // Copied into every host made; only a bind that fails as address-in-use leads the CLI to ask for
  // them.
  std::vector<net::PortHolder> portHolders;  // who every host made says holds a port
  // Used only when a bind is refused for permission. The default wording speaks of a missing
  // right, while `kHeldExclusively` switches to the message for a port another program holds for
  // itself.
  net::PortRefusal portRefusal = net::PortRefusal::kMissingRight;
  // Every host the command made; the command owns only a forwarder to each,
  // so what they recorded can be read after it ended.
  std::vector<std::unique_ptr<FakeHostServices>> hosts;
  // Stays null until a command asks for a host. Export and plan checks that end before any network
  // rely on that to prove no host was made.
  FakeHostServices* host = nullptr;  // the last one made
};

// One usage error: a label for the test name, the arguments, and the text expected after
// "tarnwick-cli: ".
struct UsageCase {
  const char* label;
  std::vector<std::string_view> args;
  std::string message;
};
// Lets a failing case be reported by its label rather than by the raw bytes of the struct.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.label; }

class CliUsage : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

// Every usage error must exit with code 2, print nothing on standard output, and put exactly the
// message plus the hint line on standard error.
TEST_P(CliUsage, ExitsWithTwoAndOneLineOnStandardError) {
  EXPECT_EQ(Run(GetParam().args), kExitUsage);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "tarnwick-cli: " + GetParam().message + "\nTry 'tarnwick-cli --help'.\n");
}

// The cases show the order of checks: the command word must come first; options are checked
// against that command before values are parsed; seconds must be at least 1 and fit the parser,
// and timeouts from 1 to 86400. The adapter is looked up among the usable ones, and the plan is
// read last.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliUsage,
    ::testing::Values(
        UsageCase{"NoArguments", {}, "no command given"},
        UsageCase{"UnknownCommand", {"commision"}, "unknown command commision"},
        UsageCase{"OptionBeforeCommand", {"--plan", "x", "export"}, "unknown option --plan (a command comes first)"},
        UsageCase{"UnknownOption", {"adapters", "--every"}, "unknown option --every for adapters"},
        UsageCase{"SwitchWithAValue", {"adapters", "--all=yes"}, "--all takes no value"},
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
        UsageCase{"ExportWithEmptyAdapter", {"export", "--format", "kea", "--plan", "plan.csv", "--adapter="},
                  "--adapter needs a name"},
        UsageCase{"ExportWithoutFormat", {"export", "--plan", "plan.csv"},
                  "export needs --format dnsmasq|isc-dhcpd|kea"},
        UsageCase{"UnknownFormat", {"export", "--format", "dhcpd", "--plan", "plan.csv"},
                  "unknown format 'dhcpd' (dnsmasq, isc-dhcpd or kea)"},
        UsageCase{"PlanUnreadable", {"export", "--format", "kea", "--plan", "missing.csv"},
                  "cannot read the plan missing.csv"},
        UsageCase{"CommissionWithoutPlan", {"commission", "--adapter", "eth0"}, "commission needs --plan FILE"},
        UsageCase{"CommissionWithoutAdapter", {"commission", "--plan", "plan.csv"},
                  "commission needs --adapter NAME"},
        UsageCase{"TimeoutZero", {"commission", "--adapter", "eth0", "--plan", "plan.csv", "--timeout", "0"},
                  "--timeout takes a whole number of seconds from 1 to 86400, not '0'"},
        UsageCase{"TimeoutAboveADay", {"commission", "--adapter", "eth0", "--plan", "plan.csv", "--timeout=86401"},
                  "--timeout takes a whole number of seconds from 1 to 86400, not '86401'"},
        UsageCase{"TimeoutNotANumber", {"commission", "--adapter", "eth0", "--plan", "plan.csv", "--timeout", "1m"},
                  "--timeout takes a whole number of seconds from 1 to 86400, not '1m'"},
        UsageCase{"CommissionAdapterNotUsable", {"commission", "--adapter", "veth9", "--plan", "plan.csv"},
                  "no usable adapter 'veth9' (see 'tarnwick-cli adapters')"},
        UsageCase{"CommissionPlanUnreadable", {"commission", "--adapter", "eth0", "--plan", "missing.csv"},
                  "cannot read the plan missing.csv"}),
    [](const auto& info) { return std::string(info.param.label); });

// The usage text must name each command with its options, and `--help` after a command succeeds
// even though that command's required option is absent.
TEST_F(CliTest, HelpAndVersion) {
  EXPECT_EQ(Run({"--help"}), kExitOk);
  EXPECT_EQ(out.str(), UsageText());
  for (const char* command : {"adapters [--all]", "listen --adapter NAME [--seconds N]",
                              "export --format dnsmasq|isc-dhcpd|kea --plan FILE",
                              "commission --adapter NAME --plan FILE [--timeout SECONDS]"}) {
    EXPECT_NE(out.str().find(command), std::string::npos) << command;
  }
  EXPECT_EQ(Run({"listen", "--help"}), kExitOk) << "help wins over a missing option";
  EXPECT_EQ(Run({"--version"}), kExitOk);
  // The version line joins a string macro with the maker registry's date, so the expected text
  // follows whatever the build defines.
  EXPECT_EQ(out.str(), "tarnwick-cli " TARNWICK_EXPECTED_VERSION "\nmaker names from the IEEE registry of " +
                           std::string(maker::RegistryDate()) + "\n");
  EXPECT_EQ(err.str(), "");
}

// The output is compared with the plan library's own export for each format, so the CLI must add
// nothing of its own around the fragment.
TEST_F(CliTest, ExportPrintsTheCoresFragment) {
  const auto plan = plan::ReadPlan(kPlanText);
  ASSERT_TRUE(plan.ok());
  for (const auto& [name, format] : std::vector<std::pair<std::string_view, plan::ServerFormat>>{
           {"dnsmasq", plan::ServerFormat::kDnsmasq},
           {"isc-dhcpd", plan::ServerFormat::kIscDhcpd},
           {"kea", plan::ServerFormat::kKea}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Run({"export", "--format", name, "--plan", "plan.csv"}), kExitOk);
    EXPECT_EQ(out.str(), plan::ExportPlan(plan.entries, format));
    EXPECT_EQ(err.str(), "");
  }
  // Export without --adapter never asks for a host.
  EXPECT_EQ(host, nullptr) << "export needs no network";
}

// --adapter resolves the dialog's text or the interface name to the
// interface, and its own subnet, that the complete configuration serves on.
TEST_F(CliTest, ExportForAnAdapterPrintsTheCompleteConfigurationForItsInterface) {
  const auto plan = plan::ReadPlan(kPlanText);
  ASSERT_TRUE(plan.ok());
  // What eth0 resolves to: its name, its own address and the mask from the address table.
  const plan::ServerAdapter eth0{"eth0", kAdapterAddress, {255, 255, 255, 0}};
  // The bare interface name and the dialog's "name - description" text must give the same
  // configuration.
  for (const std::string_view adapter : {"eth0", "eth0 - Intel I210"}) {
    for (const auto& [name, format] : std::vector<std::pair<std::string_view, plan::ServerFormat>>{
             {"dnsmasq", plan::ServerFormat::kDnsmasq},
             {"isc-dhcpd", plan::ServerFormat::kIscDhcpd},
             {"kea", plan::ServerFormat::kKea}}) {
      SCOPED_TRACE(std::string(name) + " on " + std::string(adapter));
      EXPECT_EQ(Run({"export", "--format", name, "--plan", "plan.csv", "--adapter", adapter}), kExitOk) << err.str();
      EXPECT_EQ(out.str(), plan::ExportServerConfig(plan.entries, format, eth0));
      EXPECT_EQ(err.str(), "");
    }
  }
}

// The file is for a server, often on another machine and on a bridge or a
// VLAN: any interface name a server's file can hold is taken. One of this
// computer that the dialog leaves out keeps its own subnet; one it does not
// have is served with the plan's subnets, and the file and standard error say so.
TEST_F(CliTest, ExportForAnyInterfaceNameAServersFileCanHold) {
  const auto plan = plan::ReadPlan(kPlanText);
  ASSERT_TRUE(plan.ok());
  for (const auto& [name, format] : std::vector<std::pair<std::string_view, plan::ServerFormat>>{
           {"dnsmasq", plan::ServerFormat::kDnsmasq},
           {"isc-dhcpd", plan::ServerFormat::kIscDhcpd},
           {"kea", plan::ServerFormat::kKea}}) {
    SCOPED_TRACE(name);
    // veth9 is left out of the dialog but exists on this host, so its own address and mask from
    // the address table are used and nothing is said on standard error.
    EXPECT_EQ(Run({"export", "--format", name, "--plan", "plan.csv", "--adapter", "veth9"}), kExitOk) << err.str();
    EXPECT_EQ(out.str(), plan::ExportServerConfig(plan.entries, format,
                                                   plan::ServerAdapter("veth9", {172, 16, 0, 1}, {255, 255, 0, 0})));
    EXPECT_EQ(err.str(), "");

    // Neither name is an adapter of the fake host. The configuration is built from the name alone,
    // with the plan's subnets; the file carries a note and standard error a warning, yet the exit
    // code stays 0.
    for (const std::string_view elsewhere : {"br-line4", "eth0.10"}) {
      EXPECT_EQ(Run({"export", "--format", name, "--plan", "plan.csv", "--adapter", elsewhere}), kExitOk) << err.str();
      EXPECT_EQ(out.str(), plan::ExportServerConfig(plan.entries, format, plan::ServerAdapter(std::string(elsewhere))));
      EXPECT_NE(out.str().find(std::string(elsewhere) + " has no IPv4 address on the computer that wrote this file"),
                std::string::npos)
          << out.str();
      EXPECT_EQ(err.str(), "tarnwick-cli: " + std::string(elsewhere) +
                               " has no IPv4 address here (or is not an interface of this computer): the plan's "
                               "subnets are written for it\n");
    }
  }
  // A name with spaces is refused with the usage exit code and the help hint, since it can't be
  // written into a server's file.
  EXPECT_EQ(Run({"export", "--format", "kea", "--plan", "plan.csv", "--adapter", "Local Area Connection"}), kExitUsage);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "tarnwick-cli: the interface name 'Local Area Connection' can't be written into a server's "
                       "configuration\nTry 'tarnwick-cli --help'.\n");
}

TEST_F(CliTest, PlanReadAsWindows1252IsSaidOnceOnStandardError) {
  // Semicolons, CRLF line ends, and bytes at or above 0x80 that are not valid UTF-8. The expected
  // output holds the same letters as two-byte UTF-8, so the plan was converted before export, with
  // one note on standard error.
  files["excel.csv"] = "mac;ip;mask;gateway;name\r\n00:1b:1c:0a:00:01;192.168.77.50;255.255.255.0;;F\xF6rderband\r\n"
                       "00:1b:1c:0a:00:02;192.168.77.51;255.255.255.0;;K\xFChlung\r\n";
  EXPECT_EQ(Run({"export", "--format", "dnsmasq", "--plan", "excel.csv"}), kExitOk);
  EXPECT_EQ(err.str(), "tarnwick-cli: excel.csv: the plan is not UTF-8 text; it was read as Windows-1252\n");
  EXPECT_NE(out.str().find("# Förderband\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("# Kühlung\n"), std::string::npos) << out.str();
  // A UTF-8 plan in the same test prints no note, so the note comes from the file read in that
  // run, not from an earlier one.
  EXPECT_EQ(Run({"export", "--format", "dnsmasq", "--plan", "plan.csv"}), kExitOk);
  EXPECT_EQ(err.str(), "") << "UTF-8 is read as it is, without a word";
}

TEST_F(CliTest, BadPlanExitsWithTwoAndTheLine) {
  files["bad.csv"] = std::string(kPlanText) + "00:1b:1c:0a:00:03,192.168.77.50,255.255.255.0,,\n";
  EXPECT_EQ(Run({"export", "--format=dnsmasq", "--plan=bad.csv"}), kExitUsage);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "tarnwick-cli: bad.csv: line 4: ip 192.168.77.50 is already planned on line 2\n");
}

// Only usable adapters, one per line: name, address/mask, router or "-", and the dialog's text,
// separated by tabs.
TEST_F(CliTest, AdaptersAsTheDialogListsThem) {
  EXPECT_EQ(Run({"adapters"}), kExitOk);
  EXPECT_EQ(out.str(),
            "enp3s0\t10.0.0.2/255.0.0.0\t-\tenp3s0 - Line 4 port\n"
            "eth0\t192.168.77.1/255.255.255.0\t192.168.77.254\teth0 - Intel I210\n");
  EXPECT_EQ(err.str(), "");
}

// Every adapter, usable or not, in the host's order, with every reason.
TEST_F(CliTest, AdaptersAllListsEveryAdapterWithWhyItIsOrIsNotUsable) {
  // Wraps the default factory so the new host is made and kept as usual. The lambda then edits
  // `host`, which that factory has just set, before the command reads the adapters.
  const auto makeHost = env.makeHost;
  env.makeHost = [&] {
    auto made = makeHost();
    net::AdapterInfo bare = Adapter(5, "vw1", "Virtual network adapter (veth)", {});
    bare.firstUnicast.reset();
    bare.kind = "veth";
    net::AdapterInfo linkLocal = Adapter(6, "vw2", "Lab port", {169, 254, 10, 10});
    net::AdapterInfo loopback = Adapter(1, "lo", "Loopback", {127, 0, 0, 1});
    loopback.interfaceType = net::kInterfaceLoopback;
    // The loopback is put first and the others after, so the expected --all listing also shows
    // that the host's order is kept.
    host->adapters.insert(host->adapters.begin(), loopback);
    host->adapters.push_back(bare);
    host->adapters.push_back(linkLocal);
    host->addressTable.push_back({6, {169, 254, 10, 10}, {255, 255, 0, 0}});
    return made;
  };
  EXPECT_EQ(Run({"adapters", "--all"}), kExitOk);
  // The first lines are compared as exact text. Each reason follows a tab: loopback is not
  // Ethernet, veth9 is virtual, and vw1 is virtual with no IPv4 address, both reasons joined by ";
  // ". vw2 counts as usable but is warned about its link-local address.
  EXPECT_EQ(out.str(),
            "lo\t127.0.0.1\t-\tlo - Loopback\tleft out: is not Ethernet (loopback)\n"
            "eth0\t192.168.77.1/255.255.255.0\t192.168.77.254\teth0 - Intel I210\tusable\n"
            "enp3s0\t10.0.0.2/255.0.0.0\t-\tenp3s0 - Line 4 port\tusable\n"
            "veth9\t172.16.0.1/255.255.0.0\t-\tveth9 - Virtual network adapter (veth)\tleft out: is virtual\n"
            "vw1\t-\t-\tvw1 - Virtual network adapter (veth)\tleft out: is virtual (veth); has no IPv4 address "
            "(give the PC an address in the devices' subnet)\n"
            "vw2\t169.254.10.10/255.255.0.0\t-\tvw2 - Lab port\tusable; has a link-local address, 169.254.10.10 "
            "(give the PC an address in the devices' subnet)\n");
  EXPECT_EQ(err.str(), "");

  // Without --all only the usable ones, as before.
  EXPECT_EQ(Run({"adapters"}), kExitOk);
  // The same host without --all gives only the usable three, link-local vw2 among them, with no
  // reason column.
  EXPECT_EQ(out.str(),
            "enp3s0\t10.0.0.2/255.0.0.0\t-\tenp3s0 - Line 4 port\n"
            "eth0\t192.168.77.1/255.255.255.0\t192.168.77.254\teth0 - Intel I210\n"
            "vw2\t169.254.10.10/255.255.0.0\t-\tvw2 - Lab port\n");
}

TEST_F(CliTest, NoUsableAdapterSaysWhyEachWasLeftOut) {
  // This factory neither stores the host in `hosts` nor sets `host`. Its one adapter lacks an IPv4
  // address.
  env.makeHost = [] {
    auto made = std::make_unique<FakeHostServices>();
    net::AdapterInfo bare = Adapter(5, "eth1", "Intel I210", {});
    bare.firstUnicast.reset();
    made->adapters = {bare};
    return made;
  };
  // Having no usable adapter is not an error for `adapters`: the exit code is 0, standard output
  // stays empty, and standard error names each adapter left out and why.
  EXPECT_EQ(Run({"adapters"}), kExitOk);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(),
            "tarnwick-cli: no usable adapter (the dialog shows --------): an Ethernet adapter that is up and has an "
            "IPv4 address\n"
            "tarnwick-cli: 1 adapter left out: eth1 has no IPv4 address (give the PC an address in the devices' "
            "subnet) (see 'tarnwick-cli adapters --all')\n");
}

// An alias is anyone's text: the terminal must show it, never obey it.
TEST_F(CliTest, ControlCharactersNeverReachTheTerminal) {
  // Terminal control bytes, multi-byte control characters and a tab, placed in eth0's description
  // and later in an adapter name on the command line.
  const std::string hostile = "LAN\x1b]0;owned\x07\x1b[2J\xC2\x9B" "31m\xE2\x80\xAE" "fdp.exe\tx";
  env.makeHost = [this, hostile]() -> std::unique_ptr<net::HostServices> {
    auto& made = hosts.emplace_back(std::make_unique<FakeHostServices>());
    AddAdapters(*made);
    made->adapters[0].description = hostile;
    return std::make_unique<testing::ForwardingHostServices>(*made);
  };
  EXPECT_EQ(Run({"adapters"}), kExitOk);
  EXPECT_NE(out.str().find("eth0 - LAN\\x1b]0;owned\\x07\\x1b[2J\\u009b31m\\u202efdp.exe\\x09x\n"),
            std::string::npos)
      << out.str();
  // The same alias named on the command line comes back on standard error.
  EXPECT_EQ(Run({"listen", "--adapter", "gone " + hostile, "--seconds", "1"}), kExitUsage);
  const std::string printed = out.str() + err.str();
  // No raw control sequence may appear on either stream.
  for (const std::string_view control : {"\x1b", "\x07", "\xC2\x9B", "\xE2\x80\xAE"}) {
    EXPECT_EQ(printed.find(control), std::string::npos) << printed;
  }
}

// `TerminalStream` holds back an incomplete UTF-8 sequence across a flush and decides on it once
// the rest arrives. Here the two parts form one character that is escaped as a whole. A sequence
// still incomplete when the stream is destroyed is escaped byte by byte. The tab and newline pass
// as they are.
TEST(TerminalStream, EscapesAcrossWritesAndFlushesAndKeepsLayout) {
  std::ostringstream target;
  {
    TerminalStream shown(target);
    shown << "a\tb\n\xE2\x80";  // a sequence cut between two writes and a flush
    shown.flush();
    EXPECT_EQ(target.str(), "a\tb\n");
    shown << "\xAE" << '\x1b' << "[2J" << std::flush;
    EXPECT_EQ(target.str(), "a\tb\n\\u202e\\x1b[2J");
    shown << "\xC3";  // never completed: escaped at the end
  }
  EXPECT_EQ(target.str(), "a\tb\n\\u202e\\x1b[2J\\xc3");
}

// A host with no adapters at all gives the same verdict as one whose adapters are all left out.
TEST_F(CliTest, NoUsableAdapterIsSaidOnStandardError) {
  env.makeHost = [] { return std::make_unique<FakeHostServices>(); };
  EXPECT_EQ(Run({"adapters"}), kExitOk);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("no usable adapter (the dialog shows --------)"), std::string::npos) << err.str();
}

// Works on a fake directly, without the CLI: veth9 is left out, so two usable adapters remain. The
// name and the full display text find the same entry; a prefix of the text, and a left-out
// adapter, find nothing.
TEST_F(CliTest, AdapterFoundByInterfaceNameOrDisplayText) {
  FakeHostServices fake;
  AddAdapters(fake);
  const auto adapters = UsableAdapters(fake);
  ASSERT_EQ(adapters.size(), 2u);
  const UsableAdapter* byName = FindUsableAdapter(adapters, "eth0");
  const UsableAdapter* byText = FindUsableAdapter(adapters, "eth0 - Intel I210");
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName, byText);
  EXPECT_EQ(byName->info.address, net::Ipv4Address(192, 168, 77, 1));
  EXPECT_EQ(FindUsableAdapter(adapters, "eth0 - "), nullptr);
  EXPECT_EQ(FindUsableAdapter(adapters, "veth9"), nullptr);
}

TEST(RequestMonitor, OpensPort67AsTheDialogAndCountsPerMac) {
  FakeHostServices host;
  // The monitor takes the clock for the time of day it prints, here 14:03:09.
  RequestMonitor monitor(host, [] { return plan::TimeOfDay{14, 3, 9}; });
  // Opening binds one socket to the adapter's address on the server port, with broadcast on and a
  // boot-request filter, as the dialog does.
  ASSERT_TRUE(monitor.Open(kAdapterAddress).ok());
  const auto socket = host.openSocket();
  ASSERT_TRUE(socket);
  EXPECT_EQ(socket->boundAddress, kAdapterAddress);
  EXPECT_EQ(socket->boundPort, wire::kServerPort);
  EXPECT_TRUE(socket->broadcast);
  EXPECT_TRUE(socket->bootRequestFilter) << "the dialog's kernel filter";

  auto replyFrame = DeviceFrame(1);
  replyFrame.op = wire::kBootReply;
  const std::vector<std::uint8_t> reply = replyFrame.Bytes();
  auto shortFrame = DeviceFrame(3);
  // One byte shorter than the fixed BOOTP header, though its op is a request, so the monitor must
  // drop it as too short.
  shortFrame.length = wire::BootpMessage::kVend - 1;  // op 1, but not the fixed header
  const std::vector<std::uint8_t> shortRequest = shortFrame.Bytes();
  // Seven datagrams, and only three are requests from a device. A reply, a single byte, a short
  // header and an empty datagram must each be skipped without error. MAC 01 is heard twice, so its
  // count reaches 2.
  for (auto datagram : {Request(1, true), reply, std::vector<std::uint8_t>{wire::kBootRequest}, shortRequest,
                        Request(2, false), Request(1, true), std::vector<std::uint8_t>{}}) {
    ASSERT_TRUE(host.Deliver(datagram));
  }
  ListenColumns columns;
  std::vector<std::string> lines;
  // Eight calls drain all seven datagrams and one more. `Next` with a zero wait returns ok with no
  // value for a dropped datagram or an empty queue, so only three lines are collected.
  for (int i = 0; i < 8; ++i) {
    const auto next = monitor.Next(0us);
    ASSERT_TRUE(next.ok());
    if (next.value) lines.push_back(columns.Line(*next.value));
  }
  // time, MAC, maker, kind, host name, vendor class, count
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "14:03:09 00:1b:1c:0a:00:01 Coherent                 DHCP  -            -            1",
                       "14:03:09 00:1b:1c:0a:00:02 Coherent                 BOOTP -            -            1",
                       "14:03:09 00:1b:1c:0a:00:01 Coherent                 DHCP  -            -            2"}));
}

// What a request says of itself, from the options read at intake: udhcpc
// as captured off a veth (-x hostname:press-7 -V acme-plc, a MAC of WAGO's).
TEST(RequestMonitor, HearsMakerKindHostNameAndVendorClass) {
  FakeHostServices host;
  RequestMonitor monitor(host, [] { return plan::TimeOfDay{9, 41, 7}; });
  ASSERT_TRUE(monitor.Open(kAdapterAddress).ok());
  // A captured request from a real client; its maker, kind, host name and vendor class must be
  // read from its options at intake.
  ASSERT_TRUE(host.Deliver(testing::Hex(TARNWICK_CAPTURED_UDHCPC)));
  const auto next = monitor.Next(0us);
  ASSERT_TRUE(next.ok() && next.value);
  const HeardRequest& heard = *next.value;
  EXPECT_EQ(wire::FormatMac(heard.mac), "00:30:de:0a:00:07");
  EXPECT_EQ(heard.maker, "WAGO Kontakttechnik GmbH");
  EXPECT_EQ(heard.kind, "DHCP");
  EXPECT_EQ(heard.hostName, "press-7");
  EXPECT_EQ(heard.vendorClass, "acme-plc");
  EXPECT_EQ(heard.requestCount, 1);
}

// Builds a heard request with a fixed time and MAC, so only the maker, kind, host name, vendor
// class and count vary between lines.
HeardRequest Heard(std::optional<std::string> maker, std::string kind, std::optional<std::string> hostName,
                   std::optional<std::string> vendorClass, std::int32_t count = 1) {
  return {{9, 41, 7}, {0x00, 0x30, 0xde, 0x0a, 0x00, 0x07}, std::move(maker), std::move(kind), std::move(hostName),
          std::move(vendorClass), count};
}

// Columns as wide as a usual value; a longer one widens its column from
// its line on, so the lines after it line up again.
TEST(ListenColumns, AlignsAndWidensForALongerValue) {
  // The same `ListenColumns` is used for every line, so widths carry over from one line to the
  // next. The longer maker and host name widen their columns for that line and all later ones. A
  // missing or empty vendor class prints "-", and the count ends the line.
  ListenColumns columns;
  EXPECT_EQ(columns.Line(Heard("WAGO Kontakttechnik GmbH", "DHCP", "press-7", "acme-plc")),
            "09:41:07 00:30:de:0a:00:07 WAGO Kontakttechnik GmbH DHCP  press-7      acme-plc     1");
  EXPECT_EQ(columns.Line(Heard(std::nullopt, "BOOTP", std::nullopt, std::nullopt, 12)),
            "09:41:07 00:30:de:0a:00:07 -                        BOOTP -            -            12");
  EXPECT_EQ(columns.Line(Heard("Weidm\xC3\xBCller Interface GmbH & Co. KG", "DHCP", "camera-entrance-2", "")),
            "09:41:07 00:30:de:0a:00:07 Weidm\xC3\xBCller Interface GmbH & Co. KG DHCP  camera-entrance-2 -            1");
  EXPECT_EQ(columns.Line(Heard("Siemens AG", "DHCP", "plc", "x")),
            "09:41:07 00:30:de:0a:00:07 Siemens AG                         DHCP  plc               x            1");
}

TEST(ListenJson, OneObjectWithTheSameFieldsAndNullForWhatIsNotSaid) {
  // Keys are snake_case, the count is a number, and a value the request did not carry becomes JSON
  // null rather than an empty string.
  EXPECT_EQ(ListenJson(Heard("WAGO Kontakttechnik GmbH", "DHCP", "press-7", "acme-plc", 3)),
            "{\"time\":\"09:41:07\",\"mac\":\"00:30:de:0a:00:07\",\"maker\":\"WAGO Kontakttechnik GmbH\","
            "\"kind\":\"DHCP\",\"host_name\":\"press-7\",\"vendor_class\":\"acme-plc\",\"request_count\":3}");
  EXPECT_EQ(ListenJson(Heard(std::nullopt, "BOOTP", std::nullopt, std::nullopt)),
            "{\"time\":\"09:41:07\",\"mac\":\"00:30:de:0a:00:07\",\"maker\":null,\"kind\":\"BOOTP\","
            "\"host_name\":null,\"vendor_class\":null,\"request_count\":1}");
}

// Names come from the device: quotes and backslashes are escaped, UTF-8
// stays as it is, and the shown text's escapes arrive as the text shown.
TEST(ListenJson, EscapesWhatADeviceCanSend) {
  // Quotes and backslashes get a backslash, and non-ASCII UTF-8 passes unchanged.
  EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonString("F\xC3\xB6rderband"), "\"F\xC3\xB6rderband\"");
  // `DisplayText` has already turned control characters into backslash escapes, and the JSON
  // encoder escapes those backslashes again. A reader of the JSON thus gets the same shown text a
  // terminal user sees.
  EXPECT_EQ(JsonString(net::DisplayText("x\x1b[2J\xe2\x80\xaey")), "\"x\\\\x1b[2J\\\\u202ey\"");
  EXPECT_EQ(JsonString(std::string("a\nb\0c", 5)), "\"a\\u000ab\\u0000c\"");
}

// A wait error from the host comes back from `Next` as a failed result, not as an empty one.
TEST(RequestMonitor, FailedWaitIsReturned) {
  FakeHostServices host;
  RequestMonitor monitor(host, [] { return plan::TimeOfDay{}; });
  ASSERT_TRUE(monitor.Open(kAdapterAddress).ok());
  host.Fail(Op::WaitReadable, net::ErrorKind::kOther);
  EXPECT_FALSE(monitor.Next(0us).ok());
}

TEST_F(CliTest, ListenPrintsEachRequestUntilTheSecondsAreOver) {
  // A clock that moves 100 ms per look; the first look after the bind brings a request.
  auto now = std::chrono::steady_clock::time_point{};
  int looks = 0;
  // Each look advances the clock 100 ms, so two seconds of listening take about 20 looks. The
  // request is delivered on the second look, after the socket is bound.
  env.now = [&] {
    if (++looks == 2) host->Deliver(Request(7, true));
    return now += 100ms;
  };
  EXPECT_EQ(Run({"listen", "--adapter", "eth0 - Intel I210", "--seconds", "2"}), kExitOk);
  EXPECT_EQ(out.str(), "09:05:07 00:1b:1c:0a:00:07 Coherent                 DHCP  -            -            1\n");
  // Standard error names the adapter by its dialog text, its address and the port; standard output
  // holds only the heard requests.
  EXPECT_EQ(err.str(), "tarnwick-cli: listening on eth0 - Intel I210 (192.168.77.1, port 67)\n");
  EXPECT_GE(looks, 20);
  // 20 to 22 looks bound the run to its two seconds at 100 ms a look, with room for the looks made
  // before and after the loop.
  EXPECT_LE(looks, 22) << "the run ends with its seconds";
}

TEST_F(CliTest, ListenJsonPrintsOneObjectALine) {
  auto now = std::chrono::steady_clock::time_point{};
  int looks = 0;
  env.now = [&] {
    if (++looks == 2) {
      // Both requests arrive on the same look and come out in order of arrival, one JSON object
      // per line.
      host->Deliver(testing::Hex(TARNWICK_CAPTURED_UDHCPC));
      host->Deliver(Request(7, false));
    }
    return now += 100ms;
  };
  EXPECT_EQ(Run({"listen", "--adapter", "eth0", "--seconds", "1", "--json"}), kExitOk);
  EXPECT_EQ(out.str(),
            "{\"time\":\"09:05:07\",\"mac\":\"00:30:de:0a:00:07\",\"maker\":\"WAGO Kontakttechnik GmbH\","
            "\"kind\":\"DHCP\",\"host_name\":\"press-7\",\"vendor_class\":\"acme-plc\",\"request_count\":1}\n"
            "{\"time\":\"09:05:07\",\"mac\":\"00:1b:1c:0a:00:07\",\"maker\":\"Coherent\",\"kind\":\"BOOTP\","
            "\"host_name\":null,\"vendor_class\":null,\"request_count\":1}\n");
}

TEST_F(CliTest, ListenWithoutPortExitsWithThreeAndTheDialogsText) {
  struct Case {
    net::ErrorKind kind;
    const char* text;
  };
  // A permission refusal gets the rights message, while address-in-use and a missing device get
  // the general socket message. Every case exits with code 3 and nothing on standard output.
  for (const Case& c : {Case{net::ErrorKind::kPermissionDenied, server::kSocketRightsMessage},
                        Case{net::ErrorKind::kAddressInUse, server::kSocketErrorMessage},
                        Case{net::ErrorKind::kNoSuchDevice, server::kSocketErrorMessage}}) {
    SCOPED_TRACE(net::ErrorKindName(c.kind));
    failBind = c.kind;
    EXPECT_EQ(Run({"listen", "--adapter", "eth0"}), kExitNoPort);
    EXPECT_EQ(out.str(), "");
    // `rfind` with position 0 tests that standard error starts with the message.
    EXPECT_EQ(err.str().rfind(std::string(c.text) + "\n", 0), 0u) << err.str();
  }
}

// The dialog's text, then who holds the port, as the dialog's box shows it;
// only when the port is in use.
TEST_F(CliTest, ListenAndCommissionNameWhoHoldsThePort) {
  // The port holder is a process id and a name, which the message prints as "name (process id)".
  portHolders = {{1234, "dnsmasq", {}}};
  failBind = net::ErrorKind::kAddressInUse;
  for (const std::vector<std::string_view>& args :
       {std::vector<std::string_view>{"listen", "--adapter", "eth0"},
        std::vector<std::string_view>{"commission", "--adapter", "eth0", "--plan", "plan.csv"}}) {
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(Run(args), kExitNoPort);
    // The general socket message comes first, then the holder of port 67 at eth0's address, then
    // the bind error in lower case.
    EXPECT_EQ(err.str().rfind(std::string(server::kSocketErrorMessage) +
                                  "\nPort 67 on 192.168.77.1 is held by dnsmasq (process 1234)\n"
                                  "tarnwick-cli: bind: address in use\n",
                              0),
              0u)
        << err.str();
    // Exactly one holder lookup, made for the adapter's address.
    ASSERT_EQ(host->portHolderQueries().size(), 1u);
    EXPECT_EQ(host->portHolderQueries()[0].address, kAdapterAddress);
  }
  failBind = net::ErrorKind::kPermissionDenied;
  // A permission refusal makes no holder lookup and names no holder.
  EXPECT_EQ(Run({"listen", "--adapter", "eth0"}), kExitNoPort);
  EXPECT_EQ(err.str(), std::string(server::kSocketRightsMessage) + "\ntarnwick-cli: bind: permission denied\n");
  EXPECT_TRUE(host->portHolderQueries().empty()) << "no right is no holder to look for";
}

// Windows refuses port 67 with WSAEACCES when another program holds it for
// itself: the message says so, never "run it as root".
TEST_F(CliTest, PortHeldExclusivelyIsWordedForTheHostThatSaysSo) {
  // A permission refusal that the host reports as an exclusive hold gets its own message, for
  // listen and commission alike, and never mentions root.
  failBind = net::ErrorKind::kPermissionDenied;
  portRefusal = net::PortRefusal::kHeldExclusively;
  EXPECT_EQ(Run({"listen", "--adapter", "eth0"}), kExitNoPort);
  EXPECT_EQ(err.str().rfind(std::string(server::kSocketHeldExclusivelyMessage) + "\n", 0), 0u) << err.str();
  EXPECT_EQ(err.str().find("root"), std::string::npos) << err.str();
  files["plan.csv"] = kPlanText;
  EXPECT_EQ(Run({"commission", "--adapter", "eth0", "--plan", "plan.csv"}), kExitNoPort);
  EXPECT_EQ(err.str().rfind(std::string(server::kSocketHeldExclusivelyMessage) + "\n", 0), 0u) << err.str();
}

// The plan path arrives as UTF-8 whatever the host's code page: a Korean
// user's folder and file name open as they are (on Windows by the wide name).
TEST(CliFiles, APlanWhosePathIsHangulIsRead) {
  // A real file in the temporary folder, with Hangul in the folder and file names, read through
  // the static `Environment::ReadFile` and not the in-memory files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / u8"tarnwick-계획-test";
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / u8"장비 목록.csv";
  std::ofstream(file, std::ios::binary) << kPlanText;
  const std::u8string utf8 = file.u8string();
  // The UTF-8 bytes of the path are copied into a plain string, the form the CLI gets its
  // arguments in.
  const std::string path(utf8.begin(), utf8.end());
  const auto text = Environment::ReadFile(path, plan::kMaxPlanBytes);
  // The folder is removed before the assertions, so a failed ASSERT, which returns at once, still
  // leaves nothing behind.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(text.has_value()) << "not read: " << path;
  EXPECT_EQ(*text, kPlanText);
}

// --- commission

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A CLI test for the commission command, with probes run inline so that a run depends only on the
// paced clock.
class CommissionTest : public CliTest {
 protected:
  // Probes run inside the call that asks for them: a run's outcome depends
  // on the clock below alone, never on when a thread got to its probe.
  CommissionTest() { env.runProbe = testing::RunInline; }

  // A clock that moves 10 ms per look; at the looks named, requests arrive
  // (as a client's broadcast, or as `from` says).
  void PaceClock(std::map<int, std::vector<std::vector<std::uint8_t>>> arrivals,
                 net::Arrival from = FakeHostServices::ClientBroadcast()) {
    // `arrivals` maps a look number to the requests delivered on that look; `from` gives their
    // source. The map is captured by value, so it outlives the call that set it.
    env.now = [this, arrivals, from] {
      if (const auto due = arrivals.find(++looks); due != arrivals.end()) {
        for (const auto& request : due->second) host->Deliver(request, from);
      }
      return clock += 10ms;
    };
  }
  // Starts at the epoch and grows 10 ms per look, so 100 looks are one second of the run.
  std::chrono::steady_clock::time_point clock{};
  int looks = 0;
};

TEST_F(CommissionTest, EveryDeviceAssignedExitsWithZero) {
  const auto makeHost = env.makeHost;
  env.makeHost = [&] {
    auto made = makeHost();
    // ARP at each planned address answers with that row's MAC, which the run takes as proof the
    // device holds its address.
    host->arpByDestination[{192, 168, 77, 50}] = FakeHostServices::ArpScript::Answer({0, 0x1b, 0x1c, 0x0a, 0, 1});
    host->arpByDestination[{192, 168, 77, 51}] = FakeHostServices::ArpScript::Answer({0, 0x1b, 0x1c, 0x0a, 0, 2});
    return made;
  };
  // Device 2 speaks DHCP: DISCOVER, then a REQUEST for what it was offered.
  const auto dhcpRequest = DeviceFrame(2, std::vector<std::uint8_t>{53, 1, 3, 50, 4, 192, 168, 77, 51, 255}).Bytes();
  // On look 2, an unplanned DHCP device, device 01 by BOOTP and device 02 by DISCOVER; on look 5,
  // device 02's REQUEST.
  PaceClock({{2, {Request(9, true), Request(1, false), Request(2, true)}}, {5, {dhcpRequest}}});
  EXPECT_EQ(Run({"commission", "--adapter", "eth0", "--plan", "plan.csv", "--timeout", "30"}), kExitOk) << out.str();

  const std::string text = out.str();
  for (const char* line : {"09:05:07 unplanned 00:1b:1c:0a:00:09 DHCP, not answered [Coherent]\n",
                           "09:05:07 00:1b:1c:0a:00:01 192.168.77.50 answered (BOOTP reply) \"press1\" [Coherent]\n",
                           "09:05:07 00:1b:1c:0a:00:02 192.168.77.51 answered (DHCP OFFER) \"Pump 3, hall B\" [Coherent]\n",
                           "summary: 2 of 2 assigned, 0 failed, 0 still waiting; 1 unplanned\n",
                           "  unplanned 00:1b:1c:0a:00:09 DHCP, not answered (1 request) [Coherent]\n"}) {
    EXPECT_TRUE(Contains(text, line)) << line << "\nin:\n" << text;
  }
  // The seconds after "0." vary with the paced clock, so only the start of the assigned line is
  // checked.
  EXPECT_TRUE(Contains(text, "09:05:07 00:1b:1c:0a:00:01 192.168.77.50 assigned in 0.")) << text;
  EXPECT_TRUE(Contains(text, "09:05:07 00:1b:1c:0a:00:02 192.168.77.51 assigned in 0.")) << text;
  // A device is answered before it is counted as assigned.
  EXPECT_LT(text.find("answered (BOOTP reply) \"press1\""), text.find("192.168.77.50 assigned"));
  ASSERT_TRUE(host);
  // The three requests from planned devices are each answered; the unplanned one is only reported.
  EXPECT_EQ(host->sent().size(), 3u) << "the unplanned MAC is never answered";
  EXPECT_EQ(err.str(),
            "tarnwick-cli: answering 2 devices on eth0 - Intel I210 (192.168.77.1, port 67) for up to 30 s\n");
  // A 30 s time-out at 10 ms a look would take 3000 looks, so fewer looks show the run ended
  // early.
  EXPECT_LT(looks, 3000) << "the run ends once every device is assigned";
}

TEST_F(CommissionTest, DeviceNotAssignedByTheTimeoutExitsWithOne) {
  // Device 01 is answered, but ARP at its address gets no answer, so it can't be confirmed.
  PaceClock({{2, {Request(1, false)}}});  // nobody answers ARP; device 2 never asks
  EXPECT_EQ(Run({"commission", "--adapter", "eth0", "--plan", "plan.csv", "--timeout", "5"}), kExitFailure);
  const std::string text = out.str();
  // The run ends first: the device had the 5 s until then.
  const std::string failed =
      "00:1b:1c:0a:00:01 192.168.77.50 failed: the device does not answer ARP at the address within 5 s \"press1\" [Coherent]\n";
  EXPECT_TRUE(Contains(text, "09:05:07 " + failed)) << text;
  // The summary repeats each failed or waiting device on an indented line, with the same text as
  // its event line.
  EXPECT_TRUE(Contains(text, "summary: 0 of 2 assigned, 1 failed, 1 still waiting; 0 unplanned\n"
                             "  " + failed +
                             "  00:1b:1c:0a:00:02 192.168.77.51 waiting \"Pump 3, hall B\" [Coherent]\n"))
      << text;
  EXPECT_GE(looks, 500);
  // 5 s at 10 ms a look is 500 looks; up to 510 allows for the looks taken before and after the
  // loop.
  EXPECT_LE(looks, 510) << "the run ends with its time-out (a look is 10 ms)";
}

TEST_F(CommissionTest, DevicesAcknowledgedThroughARelayAreCountedApartAndExitWithFour) {
  auto relayed = [](testing::BootpFrame request) {
    request.giaddr = Ipv4Address(192, 168, 88, 1);
    return request.Bytes();
  };
  const std::vector<std::uint8_t> discover{53, 1, 1, 255};
  const std::vector<std::uint8_t> dhcpRequest{53, 1, 3, 50, 4, 192, 168, 77, 51, 255};
  // From the relay agent's own address toward us (not giaddr), as dhcrelay sends.
  PaceClock({{2, {relayed(DeviceFrame(1)), relayed(DeviceFrame(2, discover))}}, {5, {relayed(DeviceFrame(2, dhcpRequest))}}},
            FakeHostServices::UnicastFrom({192, 168, 77, 9}, 67, kAdapterAddress));
  // Relayed devices are answered but can't be checked by ARP across a router, so no ARP probe is
  // sent. They are counted apart from assigned ones, and the run exits with the unchecked code.
  EXPECT_EQ(Run({"commission", "--adapter", "eth0", "--plan", "plan.csv", "--timeout", "30"}), kExitUnchecked)
      << out.str();
  const std::string text = out.str();
  const std::string relayText = "acknowledged through relay 192.168.88.1 (not checked: ARP does not cross a router)";
  for (const std::string& line :
       {"09:05:07 00:1b:1c:0a:00:01 192.168.77.50 " + relayText + " \"press1\" [Coherent]\n",
        "09:05:07 00:1b:1c:0a:00:02 192.168.77.51 " + relayText + " \"Pump 3, hall B\" [Coherent]\n",
        std::string("summary: 0 of 2 assigned, 2 acknowledged through a relay (not checked), 0 failed, 0 still "
                    "waiting; 0 unplanned\n")}) {
    EXPECT_TRUE(Contains(text, line)) << line << "\nin:\n" << text;
  }
  EXPECT_FALSE(Contains(text, "failed:")) << text;
  EXPECT_TRUE(host->arpProbes().empty());
  EXPECT_LT(looks, 100) << "the run ends once every device is answered";
}

TEST_F(CommissionTest, BadOrEmptyPlanExitsWithTwoBeforeAnyNetwork) {
  files["bad.csv"] = std::string(kPlanText) + "00:1b:1c:0a:00:01,192.168.77.60,255.255.255.0,,\n";
  EXPECT_EQ(Run({"commission", "--adapter", "eth0", "--plan", "bad.csv"}), kExitUsage);
  EXPECT_EQ(err.str(), "tarnwick-cli: bad.csv: line 4: MAC 00:1b:1c:0a:00:01 is already planned on line 2\n");
  // A header and a comment row give a plan with no device, which is refused like a bad one.
  files["empty.csv"] = "mac,ip,mask,gateway,name\n# nothing yet\n";
  EXPECT_EQ(Run({"commission", "--adapter", "eth0", "--plan", "empty.csv"}), kExitUsage);
  EXPECT_EQ(err.str(), "tarnwick-cli: empty.csv: the plan names no device\n");
  EXPECT_EQ(out.str(), "");
  // Both plans are refused before a host is made.
  EXPECT_EQ(host, nullptr);
}

TEST_F(CommissionTest, PlanThatGivesAwayTheAdaptersAddressExitsWithTwo) {
  files["own.csv"] = "mac,ip,mask,gateway,name\n02:00:00:00:00:01,192.168.77.1,255.255.255.0,,\n";
  EXPECT_EQ(Run({"commission", "--adapter", "eth0", "--plan", "own.csv"}), kExitUsage);
  EXPECT_EQ(err.str(), "tarnwick-cli: own.csv: 02:00:00:00:00:01 is to get 192.168.77.1, the address of eth0 - Intel "
                       "I210 itself\n");
  // A host is made, since the adapter must be known to compare addresses, but port 67 is never
  // opened.
  ASSERT_TRUE(host);
  EXPECT_TRUE(host->sockets().empty()) << "refused before port 67 is opened";
}

TEST_F(CommissionTest, FailedReplyIsSaidWithTheDialogsTextAndTheRunGoesOn) {
  const auto makeHost = env.makeHost;
  env.makeHost = [&] {
    auto made = makeHost();
    // Every send fails as unreachable. The dialog's send message, with the device's MAC, goes to
    // standard error, and the loop keeps running until its time-out.
    host->Fail(Op::SendTo, net::ErrorKind::kUnreachable);
    return made;
  };
  PaceClock({{2, {Request(1, false)}}});
  EXPECT_EQ(Run({"commission", "--adapter", "eth0", "--plan", "plan.csv", "--timeout", "1"}), kExitFailure);
  EXPECT_NE(err.str().find(std::string(server::kSendErrorMessage) + " (00:1b:1c:0a:00:01)\n"), std::string::npos)
      << err.str();
  // The device whose reply failed still counts as waiting, not failed, so both are waiting at the
  // end.
  EXPECT_TRUE(Contains(out.str(), "summary: 0 of 2 assigned, 0 failed, 2 still waiting; 0 unplanned\n")) << out.str();
}

TEST_F(CommissionTest, WithoutPortExitsWithThreeAndTheDialogsText) {
  struct Case {
    net::ErrorKind kind;
    const char* text;
  };
  // The same mapping as listen, and the same exit code 3, before any device is answered.
  for (const Case& c : {Case{net::ErrorKind::kPermissionDenied, server::kSocketRightsMessage},
                        Case{net::ErrorKind::kAddressInUse, server::kSocketErrorMessage}}) {
    SCOPED_TRACE(net::ErrorKindName(c.kind));
    failBind = c.kind;
    EXPECT_EQ(Run({"commission", "--adapter", "eth0", "--plan", "plan.csv"}), kExitNoPort);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str().rfind(std::string(c.text) + "\n", 0), 0u) << err.str();
  }
}

// --- commission with a plan that names sources

constexpr const char* kSourcePlanText =
    "mac,ip,mask,gateway,name,source\n"
    "00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,192.168.77.1,press1,static\n"
    "00-1B-1C-0A-00-02,192.168.77.51,255.255.255.0,,\"Pump 3, hall B\",bootp\n";

// A plan with a source column: the press is to keep its address as static and the pump through
// BOOTP.
class CommissionSourceTest : public CommissionTest {
 protected:
  CommissionSourceTest() {
    // Pauses between retries return at once and are counted, so retry timing costs no real time.
    env.keepPacing = settling.pacing();
    files["plan.csv"] = kSourcePlanText;
    const auto makeHost = env.makeHost;
    env.makeHost = [this, makeHost] {
      auto made = makeHost();
      host->arpByDestination[{192, 168, 77, 50}] = FakeHostServices::ArpScript::Answer({0, 0x1b, 0x1c, 0x0a, 0, 1});
      host->arpByDestination[{192, 168, 77, 51}] = FakeHostServices::ArpScript::Answer({0, 0x1b, 0x1c, 0x0a, 0, 2});
      // A fake EtherNet/IP device answers at the press's address.
      press.Attach(*host, {192, 168, 77, 50});
      // The pump speaks no EtherNet/IP: its address refuses TCP 44818.
      host->tcpPeers[{192, 168, 77, 51}].connectFailure = net::ErrorKind::kConnectionRefused;
      return made;
    };
  }
  testing::FakeEnipDevice press;
  testing::InstantPacing settling;
};

TEST_F(CommissionSourceTest, EachSourceIsSetRightAfterItsDeviceIsAssignedAndCounted) {
  // Keeping runs inside the call that asks for it, so each source is set right after its device's
  // assigned line.
  env.runKeep = testing::RunInline;
  PaceClock({{2, {Request(1, false), Request(2, false)}}});
  EXPECT_EQ(Run({"commission", "--adapter", "eth0", "--plan", "plan.csv", "--timeout", "30"}), kExitOk) << out.str();
  const std::string text = out.str();
  const std::string kept =
      "09:05:07 00:1b:1c:0a:00:01 192.168.77.50 kept: static, confirmed (Press line 4, vendor id 291, serial "
      "0xc0ffee01) \"press1\" [Coherent]\n";
  const std::string warning =
      "09:05:07 00:1b:1c:0a:00:02 192.168.77.51 warning: BOOTP not set: 192.168.77.51 refuses EtherNet/IP (no "
      "listener on TCP 44818); without EtherNet/IP, its maker's tool or web page keeps the address \"Pump 3, hall "
      "B\" [Coherent]\n";
  EXPECT_TRUE(Contains(text, kept)) << text;
  EXPECT_TRUE(Contains(text, warning)) << text;
  EXPECT_LT(text.find("192.168.77.50 assigned in"), text.find(kept)) << "assigned first, then kept";
  EXPECT_LT(text.find("192.168.77.51 assigned in"), text.find(warning)) << "still assigned, then the warning";
  // "1 of 2 kept" counts only confirmed sources; the pump's warning does not lower the assigned
  // count.
  EXPECT_TRUE(Contains(text, "summary: 2 of 2 assigned, 0 failed, 0 still waiting; 0 unplanned; 1 of 2 kept\n"))
      << text;
  EXPECT_TRUE(Contains(text, "\"press1\" [Coherent]; kept: static, confirmed\n")) << text;
  EXPECT_EQ(press.control, 0u);
  EXPECT_EQ(press.sets, (std::vector<std::uint32_t>{0}));
  // The pump's port was tried 25 times, which the message equates with 5 s at 200 ms apart.
  EXPECT_EQ(settling.pauses, 25) << "the pump's port was tried again for 5 s, 200 ms apart";
}

TEST_F(CommissionSourceTest, ADeviceThatRefusesTheChangeFailsTheRun) {
  env.runKeep = testing::RunInline;
  // The fake device answers the set with this status, and the run then exits with failure.
  press.setStatus = 0x0e;  // attribute not settable
  PaceClock({{2, {Request(1, false), Request(2, false)}}});
  EXPECT_EQ(Run({"commission", "--adapter", "eth0", "--plan", "plan.csv", "--timeout", "30"}), kExitFailure)
      << out.str();
  const std::string text = out.str();
  // The line's end, after the colon, is left unchecked.
  EXPECT_TRUE(Contains(text, "00:1b:1c:0a:00:01 192.168.77.50 not kept: 192.168.77.50 refused the change to static: "))
      << text;
  EXPECT_TRUE(Contains(text, "summary: 2 of 2 assigned, 0 failed, 0 still waiting; 0 unplanned; 0 of 2 kept\n"))
      << text;
  EXPECT_EQ(press.control, 2u);
}

// The source is set beside the loop: while it is under way, the other
// devices are answered, and the run waits for it before its summary.
TEST_F(CommissionSourceTest, TheLoopAnswersTheOthersWhileASourceIsBeingSet) {
  // Keeps queue up and run only when `RunOne` is called, so the test decides when each source is
  // set.
  testing::SteppedExecutor keeps;
  env.runKeep = keeps.executor();
  std::size_t sentWhilePending = 0;
  // Look 2 brings the press's request. By look 20 its keep waits, and the pump's request arrives.
  // At look 40 the sent count is read, then the first keep runs; at look 60 the second runs.
  const auto pace = [this, &keeps, &sentWhilePending](int look) {
    if (look == 2) host->Deliver(Request(1, false));
    if (look == 20) {
      EXPECT_EQ(keeps.pending(), 1u) << "the press is assigned, its source waits";
      host->Deliver(Request(2, false));
    }
    if (look == 40) {
      sentWhilePending = host->sent().size();
      EXPECT_TRUE(keeps.RunOne());
    }
    if (look == 60) {
      EXPECT_TRUE(keeps.RunOne());
    }
  };
  env.now = [this, pace] {
    pace(++looks);
    return clock += 10ms;
  };
  EXPECT_EQ(Run({"commission", "--adapter", "eth0", "--plan", "plan.csv", "--timeout", "30"}), kExitOk) << out.str();
  // Two replies by look 40 mean the pump was answered while the press's keep still waited.
  EXPECT_EQ(sentWhilePending, 2u) << "the pump was answered while the press's source waited";
  const std::string text = out.str();
  EXPECT_LT(text.find("192.168.77.51 assigned in"), text.find("192.168.77.50 kept: static, confirmed")) << text;
  EXPECT_GE(looks, 60) << "the run waited for both sources";
  // At least 60 looks shows the run waited for the second keep, and under 100 shows it ended soon
  // after.
  EXPECT_LT(looks, 100) << "and ended once they were set";
}

TEST(CommissionReport, AFailedDeviceSaysWhyInWritesWords) {
  // The MAC starts with 02, and the bracket names it as local (random) instead of a maker.
  server::DeviceStatus device;
  device.entry = {{2, 0, 0, 0, 0, 1}, {10, 0, 0, 5}, {255, 0, 0, 0}, std::nullopt, "press"};
  device.state = server::DeviceState::kConflict;
  device.conflictMac = wire::MacAddress{2, 0, 0, 0, 0, 0x99};
  // A conflict prints the MAC that holds the address; a rival server prints that server's address.
  device.failure = plan::AssignFailure::Held(device.conflictMac);
  EXPECT_EQ(DeviceText(device),
            "02:00:00:00:00:01 10.0.0.5 failed: the address is held by another device (MAC 02:00:00:00:00:99) "
            "\"press\" [local (random)]");
  device.state = server::DeviceState::kOtherServer;
  // Without a MAC for the server, only its address is printed.
  device.failure = plan::AssignFailure::OtherServer({10, 0, 0, 9}, std::nullopt);
  EXPECT_EQ(DeviceText(device),
            "02:00:00:00:00:01 10.0.0.5 failed: the device chose the DHCP server 10.0.0.9 \"press\" [local (random)]");
}

// A DHCP request that names `server` in option 54, from the device with `lastMacByte`.
std::vector<std::uint8_t> RequestTo(std::uint8_t lastMacByte, Ipv4Address server, Ipv4Address asked) {
  // Options 53 with value 3, 54 for the server the device chose, 50 for the address it asks for,
  // then the end option.
  std::vector<std::uint8_t> options{53, 1, 3, 54, 4};
  options.insert(options.end(), server.octets().begin(), server.octets().end());
  options.insert(options.end(), {50, 4});
  options.insert(options.end(), asked.octets().begin(), asked.octets().end());
  options.push_back(testing::BootpFrame::kEndOption);
  return DeviceFrame(lastMacByte, options).Bytes();
}

// A second DHCP server inside the adapter's subnet.
constexpr Ipv4Address kRival(192, 168, 77, 9);

// An ARP table entry that lets the CLI name the rival server's MAC beside its address.
net::ArpEntry RivalNeighbour() {
  net::ArpEntry entry;
  entry.address = kRival;
  entry.physicalAddressLength = 6;
  entry.physicalAddress = {0x02, 0x00, 0x00, 0x00, 0x00, 0x09};
  return entry;
}

// Another DHCP server's clients name it: listen and commission say so once on
// standard error; what standard output lists is as before.
TEST_F(CommissionTest, ListenNamesAnotherDhcpServerOnce) {
  // Three requests name the rival, yet standard error says so once. Standard output lists the
  // requests just as it does without a rival.
  const auto makeHost = env.makeHost;
  env.makeHost = [&] {
    auto made = makeHost();
    host->arpTable = {RivalNeighbour()};
    return made;
  };
  PaceClock({{2, {RequestTo(7, kRival, {192, 168, 77, 100}), RequestTo(8, kRival, {192, 168, 77, 101})}},
             {4, {RequestTo(7, kRival, {192, 168, 77, 100})}}});
  EXPECT_EQ(Run({"listen", "--adapter", "eth0", "--seconds", "1"}), kExitOk);
  EXPECT_EQ(out.str(),
            "09:05:07 00:1b:1c:0a:00:07 Coherent                 DHCP  -            -            1\n"
            "09:05:07 00:1b:1c:0a:00:08 Coherent                 DHCP  -            -            1\n"
            "09:05:07 00:1b:1c:0a:00:07 Coherent                 DHCP  -            -            2\n");
  EXPECT_EQ(err.str(), "tarnwick-cli: listening on eth0 - Intel I210 (192.168.77.1, port 67)\n"
                       "tarnwick-cli: Another DHCP server is active on this network: 192.168.77.9 (MAC "
                       "02:00:00:00:00:09)\n");
}

TEST_F(CommissionTest, CommissionNamesAnotherDhcpServerOnceAndTheDeviceThatChoseIt) {
  const auto makeHost = env.makeHost;
  env.makeHost = [&] {
    auto made = makeHost();
    host->arpTable = {RivalNeighbour()};
    return made;
  };
  // Device 2 is offered its address, then asks the other server; an unplanned one asks it too.
  PaceClock({{2, {Request(2, true)}}, {5, {RequestTo(2, kRival, {192, 168, 77, 100}), RequestTo(9, kRival, {})}}});
  EXPECT_EQ(Run({"commission", "--adapter", "eth0", "--plan", "plan.csv", "--timeout", "1"}), kExitFailure);
  const std::string failed = "00:1b:1c:0a:00:02 192.168.77.51 failed: the device chose the DHCP server 192.168.77.9 "
                             "(MAC 02:00:00:00:00:09) \"Pump 3, hall B\" [Coherent]\n";
  // The failure names the rival's address and MAC.
  EXPECT_TRUE(Contains(out.str(), "09:05:07 " + failed)) << out.str();
  // The unplanned device counts as unplanned, not failed.
  EXPECT_TRUE(Contains(out.str(), "summary: 0 of 2 assigned, 1 failed, 1 still waiting; 1 unplanned\n")) << out.str();
  EXPECT_TRUE(Contains(out.str(), "  " + failed)) << out.str();
  EXPECT_EQ(err.str(), "tarnwick-cli: answering 2 devices on eth0 - Intel I210 (192.168.77.1, port 67) for up to 1 s\n"
                       "tarnwick-cli: Another DHCP server is active on this network: 192.168.77.9 (MAC "
                       "02:00:00:00:00:09)\n");
}

// The maker comes last, as the registry names it; nothing for a prefix nobody was assigned.
TEST(CommissionReport, LinesNameTheMakerLast) {
  // A device with no state set prints as waiting, with the maker last in brackets.
  server::DeviceStatus device;
  device.entry = {{0x00, 0x30, 0xde, 0x0a, 0x00, 0x07}, {10, 0, 0, 5}, {255, 0, 0, 0}, std::nullopt, "press 7"};
  EXPECT_EQ(DeviceText(device), "00:30:de:0a:00:07 10.0.0.5 waiting \"press 7\" [WAGO Kontakttechnik GmbH]");
  // This prefix has no registry entry, so the line ends with the name and no bracket.
  device.entry.mac = {0x00, 0x08, 0x33, 0x00, 0x00, 0x01};
  EXPECT_EQ(DeviceText(device), "00:08:33:00:00:01 10.0.0.5 waiting \"press 7\"");
  server::UnplannedDevice unplanned;
  unplanned.mac = {0x00, 0x0e, 0x8c, 0x12, 0x34, 0x56};
  unplanned.kind = wire::RequestKind::kBootp;
  unplanned.requests = 2;
  // An unplanned BOOTP device with two requests shows the plural "requests", where one request
  // shows "(1 request)".
  EXPECT_EQ(UnplannedText(unplanned, true), "unplanned 00:0e:8c:12:34:56 BOOTP, not answered (2 requests) [Siemens AG]");
}

}  // namespace
}  // namespace tarnwick::cli
