// The tarnwick-cli program itself: its exit codes and streams, its exports
// checked by the DHCP servers they are meant for, and, in network namespaces
// (root only), its adapter list, its listener and the handover of a plan to
// dnsmasq.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "maker/maker.h"
#include "net/host_services.h"
#include "net/nic_util.h"
#include "plan/plan.h"
#include "plan/server_export.h"
#include "server/request_listener.h"
#include "support/bootp_frames.h"
#include "support/netns.h"
#include "support/poll.h"
#include "support/scratch_dir.h"
#include "wire/dhcp_message.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;

const std::string kProgram = TARNWICK_CLI_PROGRAM;

// The client's MAC is set to the first row's, so the handover can be seen.
// DNS servers and domain names in each combination, so that each server's
// check reads them too.
constexpr const char* kClientMac = "02:1b:1c:0a:00:01";
const std::string kPlan =
    "mac,ip,mask,gateway,name,dns,domain\n"
    "# the device in the client namespace\n"
    "02:1B:1C:0A:00:01,192.168.77.50,255.255.255.0,192.168.77.1,press1,192.168.77.2 10.0.0.53,plant.example\n"
    "02-1b-1c-0a-00-02,192.168.77.51,255.255.255.0,,\"Pump 3, hall \"\"B\"\"\",192.168.77.2\n"
    "02:1b:1c:0a:00:03,192.168.77.52,255.255.255.0,192.168.77.254,Förderband,,hall-b.plant.example\n";

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the program with `args` (already quoted for the shell), keeping its
// two streams apart; inside `ns` when given.
ProgramRun RunProgram(const ScratchDir& dir, const std::string& args, const NetNamespace* ns = nullptr,
                      const std::string& prefix = "", const std::string& program = kProgram) {
  const std::string command = prefix + ShellQuote(program) + " " + args + " >" + ShellQuote(dir / "out") + " 2>" +
                              ShellQuote(dir / "err");
  const CommandResult result = ns ? ns->Exec(command) : RunCommand(command);
  return {result.exitCode, dir.Read("out"), dir.Read("err")};
}

std::string Fragment(plan::ServerFormat format) {
  const auto plan = plan::ReadPlan(kPlan);
  EXPECT_TRUE(plan.ok());
  return plan::ExportPlan(plan.entries, format);
}

bool HaveProgram(const std::string& name) {
  return RunCommand("PATH=$PATH:/usr/sbin:/sbin command -v " + name + " >/dev/null").exitCode == 0;
}

TEST(CliProgram, ArgumentErrorExitsWithTwoAndAStandardErrorLine) {
  ScratchDir dir("cli", 0755);
  for (const std::string args : {"", "frobnicate", "listen", "export --format kea", "listen --adapter x --seconds -1"}) {
    SCOPED_TRACE(args);
    const ProgramRun run = RunProgram(dir, args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("tarnwick-cli: ", 0), 0u) << run.err;
  }
}

TEST(CliProgram, VersionNamesTheProjectVersionAndTheRegistryDate) {
  ScratchDir dir("cli", 0755);
  const ProgramRun run = RunProgram(dir, "--version");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "tarnwick-cli " TARNWICK_EXPECTED_VERSION "\nmaker names from the IEEE registry of " +
                         std::string(maker::RegistryDate()) + "\n");
}

TEST(CliProgram, ExportEqualsTheCoresFragment) {
  ScratchDir dir("cli", 0755);
  const std::string plan = dir.Write("plan.csv", kPlan);
  for (const auto& [name, format] : std::vector<std::pair<std::string, plan::ServerFormat>>{
           {"dnsmasq", plan::ServerFormat::kDnsmasq},
           {"isc-dhcpd", plan::ServerFormat::kIscDhcpd},
           {"kea", plan::ServerFormat::kKea}}) {
    SCOPED_TRACE(name);
    const ProgramRun run = RunProgram(dir, "export --format " + name + " --plan " + ShellQuote(plan));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, Fragment(format));
    EXPECT_EQ(run.err, "");
    // The same plan from standard input.
    const ProgramRun piped = RunProgram(dir, "export --format " + name + " --plan - <" + ShellQuote(plan));
    EXPECT_EQ(piped.out, run.out);
  }
  dir.Write("bad.csv", kPlan + "02:1b:1c:0a:00:04,192.168.77.300,255.255.255.0,,\n");
  const ProgramRun bad = RunProgram(dir, "export --format kea --plan " + ShellQuote(dir / "bad.csv"));
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("line 6: ip '192.168.77.300' is not a dotted IPv4 address"), std::string::npos) << bad.err;
}

// Each server reads the fragment as the README shows it: dnsmasq as a
// --conf-file, dhcpd and Kea included in a subnet of their own configuration.
TEST(CliExportAccepted, ByDnsmasq) {
  if (!HaveProgram("dnsmasq")) GTEST_SKIP() << "dnsmasq is not installed (package dnsmasq-base)";
  ScratchDir dir("cli", 0755);
  const std::string fragment = dir.Write("tarnwick.conf", Fragment(plan::ServerFormat::kDnsmasq));
  const auto result = RunCommand("PATH=$PATH:/usr/sbin dnsmasq --test --conf-file=" + ShellQuote(fragment));
  EXPECT_EQ(result.exitCode, 0) << result.output << Fragment(plan::ServerFormat::kDnsmasq);
  EXPECT_NE(result.output.find("syntax check OK"), std::string::npos) << result.output;
}

TEST(CliExportAccepted, ByIscDhcpd) {
  if (!HaveProgram("dhcpd")) GTEST_SKIP() << "dhcpd is not installed (package isc-dhcp-server)";
  ScratchDir dir("cli", 0755);
  const std::string fragment = dir.Write("tarnwick-hosts.conf", Fragment(plan::ServerFormat::kIscDhcpd));
  const std::string config = dir.Write("dhcpd.conf",
                                       "subnet 192.168.77.0 netmask 255.255.255.0 {\n"
                                       "  include \"" + fragment + "\";\n"
                                       "}\n");
  const auto result = RunCommand("PATH=$PATH:/usr/sbin dhcpd -t -cf " + ShellQuote(config) + " 2>&1");
  EXPECT_EQ(result.exitCode, 0) << result.output << Fragment(plan::ServerFormat::kIscDhcpd);
}

TEST(CliExportAccepted, ByKea) {
  if (!HaveProgram("kea-dhcp4")) GTEST_SKIP() << "kea-dhcp4 is not installed (package kea-dhcp4-server)";
  ScratchDir dir("cli", 0755);
  const std::string fragment = dir.Write("tarnwick-reservations.json", Fragment(plan::ServerFormat::kKea));
  const std::string config = dir.Write("kea-dhcp4.conf",
                                       "{ \"Dhcp4\": {\n"
                                       "  \"interfaces-config\": { \"interfaces\": [] },\n"
                                       "  \"subnet4\": [ {\n"
                                       "    \"id\": 1,\n"
                                       "    \"subnet\": \"192.168.77.0/24\",\n"
                                       "    \"reservations\": <?include \"" + fragment + "\"?>\n"
                                       "  } ]\n"
                                       "} }\n");
  const auto result = RunCommand("PATH=$PATH:/usr/sbin kea-dhcp4 -t " + ShellQuote(config) + " 2>&1");
  EXPECT_EQ(result.exitCode, 0) << result.output << Fragment(plan::ServerFormat::kKea);
}

// The hook path follows the build's architecture: where Kea is installed on
// the build machine, the library is there.
TEST(CliExportAccepted, KeaBootpHookIsWhereThisSystemKeepsIt) {
  if (!HaveProgram("kea-dhcp4")) GTEST_SKIP() << "kea-dhcp4 is not installed (package kea-dhcp4-server)";
  EXPECT_TRUE(std::filesystem::is_regular_file(std::string(plan::kKeaBootpHookPath))) << plan::kKeaBootpHookPath;
}

// The complete configurations of a plan with nested and separate subnets, on
// the loopback interface (each check wants an interface that exists); the
// namespace tests below start each server with them.
TEST(CliExportAccepted, CompleteConfigurationsByEachServersCheck) {
  const std::string plan = kPlan +
                           "02:1b:1c:0a:00:04,10.1.2.3,255.255.0.0,10.1.0.1,nested\n"
                           "02:1b:1c:0a:00:05,10.9.0.5,255.0.0.0,,wider\n";
  const auto read = plan::ReadPlan(plan);
  ASSERT_TRUE(read.ok()) << plan::Describe(*read.error);
  const plan::ServerAdapter loopback{"lo", {127, 0, 0, 1}, {255, 0, 0, 0}};
  ScratchDir dir("cli", 0755);
  const struct {
    const char* program;
    plan::ServerFormat format;
    std::string check;  // %F: the file
  } servers[] = {
      {"dnsmasq", plan::ServerFormat::kDnsmasq, "dnsmasq --test --conf-file=%F"},
      {"dhcpd", plan::ServerFormat::kIscDhcpd, "dhcpd -t -cf %F"},
      {"kea-dhcp4", plan::ServerFormat::kKea, "kea-dhcp4 -t %F"},
  };
  for (const auto& server : servers) {
    SCOPED_TRACE(server.program);
    if (!HaveProgram(server.program)) continue;
    const std::string config = plan::ExportServerConfig(read.entries, server.format, loopback);
    const std::string file = dir.Write(std::string(server.program) + ".conf", config);
    const std::string check = server.check.substr(0, server.check.find("%F")) + ShellQuote(file);
    const auto result = RunCommand("PATH=$PATH:/usr/sbin " + check + " 2>&1");
    EXPECT_EQ(result.exitCode, 0) << result.output << config;
  }
}

// Root only: a server and a client namespace joined by a veth pair, the
// server's end addressed and aliased (a veth without an alias is described as
// virtual and left out of the dialog's list).
class CliNetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!IsRoot()) GTEST_SKIP() << kNeedsRootMessage;
    net_ = std::make_unique<NetnsPair>();
    server().AddAddress(serverLink(), "192.168.77.1/24");
    server().SetAlias(serverLink(), "Tarnwick CLI port");
    client().SetDown(clientLink());
    client().Ip("link set dev " + clientLink() + " address " + kClientMac);
    client().SetUp(clientLink());
  }

  const NetNamespace& server() const { return net_->server; }
  const NetNamespace& client() const { return net_->client; }
  const std::string& serverLink() const { return net_->serverLink; }
  const std::string& clientLink() const { return net_->clientLink; }

  // dhclient in the client namespace, retrying every second or two; its
  // script only logs what it was given.
  BackgroundProcess StartDhclient(const ScratchDir& dir) const {
    const std::string conf = dir.Write("dhclient.conf", "initial-interval 1;\nbackoff-cutoff 2;\ntimeout 30;\n");
    const std::string script =
        dir.Write("log.sh",
                  "#!/bin/sh\necho \"$reason ${new_ip_address:-} ${new_subnet_mask:-} ${new_routers:-} "
                  "${new_host_name:-}\" >>" + (dir / "lease.log") + "\n"
                  "echo \"$reason dns=${new_domain_name_servers:-} domain=${new_domain_name:-}\" >>" +
                      (dir / "lease.log") + "\n",
                  0755);
    return client().Spawn("exec dhclient -4 -1 -v -d -cf " + conf + " -sf " + script + " -lf " + (dir / "leases") +
                          " -pf " + (dir / "dhclient.pid") + " " + clientLink());
  }

 private:
  std::unique_ptr<NetnsPair> net_;
};

TEST_F(CliNetnsTest, AdaptersListsTheVethAsTheDialogDoes) {
  std::vector<std::string> dialogItems;
  server().Run([&] {
    auto host = net::CreatePlatformHostServices();
    net::CNICUtil nics(*host);
    nics.Refresh();
    dialogItems = net::AdapterComboItems(nics);
  });
  ASSERT_EQ(dialogItems, std::vector<std::string>{serverLink() + " - Tarnwick CLI port"});

  ScratchDir dir("cli", 0755);
  const ProgramRun run = RunProgram(dir, "adapters", &server());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, serverLink() + "\t192.168.77.1/255.255.255.0\t-\t" + dialogItems[0] + "\n");
}

// A veth without an IPv4 address (and without an alias: virtual too) and an
// aliased one with only a link-local address: `adapters --all` gives every
// reason, and the dialog's hint over the real backend names both.
TEST_F(CliNetnsTest, AdaptersAllSaysWhyEachAdapterIsOrIsNotUsable) {
  NetNamespace aux("aux");
  const VethLink bare(server(), aux);
  const VethLink linkLocal(server(), aux);
  server().AddAddress(linkLocal.nameA, "169.254.10.10/16");
  server().SetAlias(linkLocal.nameA, "Lab port");

  ScratchDir dir("cli", 0755);
  const ProgramRun run = RunProgram(dir, "adapters --all", &server());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string advice = " (give the PC an address in the devices' subnet)";
  for (const std::string& line :
       {serverLink() + "\t192.168.77.1/255.255.255.0\t-\t" + serverLink() + " - Tarnwick CLI port\tusable\n",
        bare.nameA + "\t-\t-\t" + bare.nameA + " - Virtual network adapter (veth)\tleft out: is virtual (veth); " +
            "has no IPv4 address" + advice + "\n",
        linkLocal.nameA + "\t169.254.10.10/255.255.0.0\t-\t" + linkLocal.nameA +
            " - Lab port\tusable; has a link-local address, 169.254.10.10" + advice + "\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin:\n" << run.out;
  }
  EXPECT_EQ(run.out.rfind("lo\t127.0.0.1/255.0.0.0\t-\t", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\tleft out: is not Ethernet (loopback)"), std::string::npos) << run.out;

  std::string hint;
  server().Run([&] {
    auto host = net::CreatePlatformHostServices();
    net::CNICUtil nics(*host);
    nics.Refresh();
    hint = nics.Hint("\n");
  });
  EXPECT_EQ(hint, "1 adapter left out: " + bare.nameA + " is virtual (veth)\n" + linkLocal.nameA +
                      " has a link-local address, 169.254.10.10" + advice);
}

TEST_F(CliNetnsTest, ListenPrintsARequestFromDhclientAndEndsWithItsSeconds) {
  ScratchDir dir("cli", 0755);
  const auto started = std::chrono::steady_clock::now();
  auto listen = server().Spawn("exec " + ShellQuote(kProgram) + " listen --adapter " + serverLink() + " --seconds 6");
  ASSERT_TRUE(PollUntil([&] { return listen.Output().find("listening on") != std::string::npos; }, 10s, 50ms))
      << listen.Output();
  auto dhclient = StartDhclient(dir);

  ASSERT_TRUE(listen.WaitExit(20s)) << "listen did not end after its 6 seconds:\n" << listen.Output();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 6s);
  EXPECT_EQ(listen.exitCode(), 0) << listen.Output();
  // "HH:MM:SS <mac> <maker> DHCP <host name> <vendor class> <count>"; dhclient's
  // DISCOVER carries option 53, and its locally administered MAC no maker.
  std::istringstream lines(listen.Output());
  int requests = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(std::string(kClientMac) + " local (random) ") == 9) {
      ++requests;
      EXPECT_NE(line.find(" DHCP "), std::string::npos) << line;
      EXPECT_EQ(line.substr(line.rfind(' ') + 1), std::to_string(requests)) << "the count grows per request: " << line;
    }
  }
  EXPECT_GE(requests, 1) << listen.Output() << "\ndhclient:\n" << dhclient.Output();
}

// busybox udhcpc as a device of the field runs it: a MAC of a registered
// prefix, a host name and a vendor class of its own. listen shows its maker
// as the registry names it, DHCP, press-7 and acme-plc, in columns and as JSON.
TEST_F(CliNetnsTest, ListenShowsTheMakerKindHostNameAndVendorClassOfUdhcpc) {
  if (!HaveProgram("udhcpc")) GTEST_SKIP() << "udhcpc is not installed (scripts/install-deps installs it)";
  constexpr wire::MacAddress kWago{0x00, 0x30, 0xde, 0x0a, 0x00, 0x07};
  const std::string mac = wire::FormatMac(kWago);
  const auto maker = maker::MakerOf(kWago);
  ASSERT_TRUE(maker.has_value()) << mac << " carries no registered prefix";
  client().SetDown(clientLink());
  client().Ip("link set dev " + clientLink() + " address " + mac);
  client().SetUp(clientLink());
  auto udhcpc = client().Spawn("exec udhcpc -f -i " + clientLink() +
                               " -t 60 -T 1 -A 1 -s /bin/true -x hostname:press-7 -V acme-plc");

  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "columns");
    auto listen = server().Spawn("exec " + ShellQuote(kProgram) + " listen --adapter " + serverLink() +
                                 " --seconds 60" + (json ? " --json" : ""));
    const std::string expected =
        json ? "\"mac\":\"" + mac + "\",\"maker\":\"" + *maker +
                   "\",\"kind\":\"DHCP\",\"host_name\":\"press-7\",\"vendor_class\":\"acme-plc\",\"request_count\":"
             : " " + mac + " " + *maker + " DHCP  press-7      acme-plc     ";
    EXPECT_TRUE(PollUntil([&] { return listen.Output().find(expected) != std::string::npos; }, 30s, 50ms))
        << expected << "\nin:\n" << listen.Output() << "\nudhcpc:\n" << udhcpc.Output();
    listen.Stop();
  }
}

TEST_F(CliNetnsTest, ListenWithoutRightsExitsWithThreeAndTheRightsText) {
  ASSERT_EQ(server().Exec("cat /proc/sys/net/ipv4/ip_unprivileged_port_start").output, "1024\n");
  ScratchDir dir("cli", 0755);
  const std::string program = dir / "tarnwick-cli";
  ASSERT_EQ(RunCommand("cp " + ShellQuote(kProgram) + " " + ShellQuote(program)).exitCode, 0);
  const ProgramRun run =
      RunProgram(dir, "listen --adapter " + serverLink() + " --seconds 1", &server(),
                 "setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all --bounding-set=-all ", program);
  EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
  EXPECT_EQ(run.err.rfind(std::string(server::kSocketRightsMessage) + "\n", 0), 0u) << run.err;
}

TEST_F(CliNetnsTest, ListenWithThePortTakenExitsWithThreeAndTheOtherServerText) {
  ScratchDir dir("cli", 0755);
  // A plain socket on port 67 of the namespace, as another server holds it.
  auto holder = server().Spawn("exec python3 -c 'import socket,time; s=socket.socket(socket.AF_INET, "
                               "socket.SOCK_DGRAM); s.bind((\"0.0.0.0\", 67)); print(\"bound\", flush=True); "
                               "time.sleep(60)'");
  ASSERT_TRUE(PollUntil([&] { return holder.Output().find("bound") != std::string::npos; }, 10s, 50ms)) << holder.Output();
  const ProgramRun run = RunProgram(dir, "listen --adapter " + serverLink() + " --seconds 1", &server());
  EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
  EXPECT_EQ(run.err.rfind(std::string(server::kSocketErrorMessage) + "\nPort 67 on 192.168.77.1 is held by python3 (process " +
                              std::to_string(holder.pid()) + ")\n",
                          0),
            0u)
      << run.err;
}

// The other server everyone meets: dnsmasq on 0.0.0.0:67. Both commands that
// need the port name it and its process.
TEST_F(CliNetnsTest, DnsmasqHoldingThePortIsNamedByListenAndCommission) {
  if (!HaveProgram("dnsmasq")) GTEST_SKIP() << "dnsmasq is not installed (package dnsmasq-base)";
  ScratchDir dir("cli", 0755);
  auto dnsmasq = server().Spawn(
      "exec dnsmasq --no-daemon --conf-file=/dev/null --port=0 --no-resolv --no-hosts --user=root --pid-file=" +
      (dir / "pid") + " --dhcp-leasefile=" + (dir / "leases") + " --dhcp-range=192.168.77.100,192.168.77.120,1h");
  ASSERT_TRUE(PollUntil([&] { return server().Exec("ss -Hlun 'sport = :67' | grep -q .").exitCode == 0; }, 10s, 50ms))
      << "dnsmasq did not take port 67: " << dnsmasq.Output();
  const std::string plan = dir.Write("plan.csv", kPlan);
  const std::string named = std::string(server::kSocketErrorMessage) +
                            "\nPort 67 on 192.168.77.1 is held by dnsmasq (process " + std::to_string(dnsmasq.pid()) +
                            ")\n";
  for (const std::string& args : {"listen --adapter " + serverLink() + " --seconds 1",
                                  "commission --adapter " + serverLink() + " --plan " + ShellQuote(plan) + " --timeout 1"}) {
    SCOPED_TRACE(args);
    const ProgramRun run = RunProgram(dir, args, &server());
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    EXPECT_EQ(run.err.rfind(named, 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// A normal user, whose network helper gets EADDRINUSE, sees only their own
// processes: the holder is root's, so its owner is named and how to see more.
TEST_F(CliNetnsTest, AnotherUsersHolderIsNamedByItsOwnerOnly) {
  ScratchDir dir("cli", 0755);
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(dir / "bin") + " " + ShellQuote(dir / "libexec/tarnwick") + " && cp " +
                       ShellQuote(kProgram) + " " + ShellQuote(dir / "bin/tarnwick-cli") + " && cp " +
                       ShellQuote(TARNWICK_HELPER_PROGRAM) + " " + ShellQuote(dir / "libexec/tarnwick/tarnwick-net-helper") +
                       " && chmod 0755 " + ShellQuote(dir / "bin") + " " + ShellQuote(dir / "libexec") + " " +
                       ShellQuote(dir / "libexec/tarnwick"))
                .exitCode,
            0);
  const auto setcap = RunCommand("PATH=$PATH:/usr/sbin:/sbin setcap cap_net_bind_service,cap_net_raw+p " +
                                 ShellQuote(dir / "libexec/tarnwick/tarnwick-net-helper") + " 2>&1");
  if (setcap.exitCode != 0) GTEST_SKIP() << "no file capabilities here: " << setcap.output;
  auto holder = server().Spawn("exec python3 -c 'import socket,time; s=socket.socket(socket.AF_INET, "
                               "socket.SOCK_DGRAM); s.bind((\"0.0.0.0\", 67)); print(\"bound\", flush=True); "
                               "time.sleep(60)'");
  ASSERT_TRUE(PollUntil([&] { return holder.Output().find("bound") != std::string::npos; }, 10s, 50ms)) << holder.Output();
  const ProgramRun run =
      RunProgram(dir, "listen --adapter " + serverLink() + " --seconds 1", &server(),
                 "setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all ", dir / "bin/tarnwick-cli");
  EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
  EXPECT_EQ(run.err.rfind(std::string(server::kSocketErrorMessage) +
                              "\nPort 67 on 192.168.77.1 is held by a program of user root (only your own programs "
                              "can be named; sudo ss -lunp 'sport = :67' names it)\n",
                          0),
            0u)
      << run.err;
}

TEST_F(CliNetnsTest, DnsmasqWithTheExportGivesDhclientItsPlannedAddress) {
  if (!HaveProgram("dnsmasq")) GTEST_SKIP() << "dnsmasq is not installed (package dnsmasq-base)";
  ScratchDir dir("cli", 0755);
  const std::string plan = dir.Write("plan.csv", kPlan);
  const ProgramRun exported = RunProgram(dir, "export --format dnsmasq --plan " + ShellQuote(plan));
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  const std::string fragment = dir.Write("tarnwick.conf", exported.out);

  auto dnsmasq = server().Spawn("exec dnsmasq --no-daemon --port=0 --conf-file=" + fragment + " --interface=" +
                                serverLink() + " --bind-interfaces --dhcp-range=192.168.77.0,static,255.255.255.0" +
                                " --no-resolv --no-hosts --user=root --pid-file=" + (dir / "dnsmasq.pid") +
                                " --dhcp-leasefile=" + (dir / "dnsmasq.leases") + " --log-dhcp");
  ASSERT_TRUE(PollUntil([&] { return server().Exec("ss -Hlun 'sport = :67' | grep -q .").exitCode == 0; }, 10s, 50ms))
      << dnsmasq.Output();
  auto dhclient = StartDhclient(dir);

  // The row of the client's MAC: its address, mask, router and host name,
  // its DNS servers and domain name.
  for (const std::string expected : {"BOUND 192.168.77.50 255.255.255.0 192.168.77.1 press1\n",
                                     "BOUND dns=192.168.77.2 10.0.0.53 domain=plant.example\n"}) {
    EXPECT_TRUE(PollUntil([&] { return dir.Read("lease.log").find(expected) != std::string::npos; }, 30s, 50ms))
        << expected << "lease.log:\n" << dir.Read("lease.log") << "\ndhclient:\n" << dhclient.Output()
        << "\ndnsmasq:\n" << dnsmasq.Output();
  }
}

// --- commission, root only: a bridge in the server namespace, one device
// namespace per veth, every device on the one segment.

// An empty resolv.conf that `ip netns exec` puts over the host's, so that
// dhclient's own script can't touch the host's name servers.
class NamespaceEtc {
 public:
  explicit NamespaceEtc(const NetNamespace& ns) : dir_("/etc/netns/" + ns.name()) {
    RunCommand("mkdir -p " + ShellQuote(dir_) + " && : >" + ShellQuote(dir_ + "/resolv.conf"));
  }
  ~NamespaceEtc() { RunCommand("rm -rf " + ShellQuote(dir_)); }
  NamespaceEtc(const NamespaceEtc&) = delete;
  NamespaceEtc& operator=(const NamespaceEtc&) = delete;

 private:
  std::string dir_;
};

struct Device {
  std::unique_ptr<NetNamespace> ns;
  std::unique_ptr<VethLink> link;
  std::unique_ptr<NamespaceEtc> etc;
  std::string mac;
  const std::string& linkName() const { return link->nameB; }
};

class CommissionNetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!IsRoot()) GTEST_SKIP() << kNeedsRootMessage;
    server_ = std::make_unique<NetNamespace>("srv");
    server_->Ip("link add name br0 type bridge stp_state 0 forward_delay 0");
    server_->SetAlias("br0", "Tarnwick commissioning segment");
    server_->AddAddress("br0", "192.168.77.1/24");
    server_->SetUp("br0");
  }

  // A device namespace with its veth's server end in the bridge.
  Device& AddDevice(const std::string& mac) {
    Device device;
    device.ns = std::make_unique<NetNamespace>("dev");
    device.link = std::make_unique<VethLink>(*server_, *device.ns);
    device.etc = std::make_unique<NamespaceEtc>(*device.ns);
    device.mac = mac;
    server_->Ip("link set dev " + device.link->nameA + " master br0");
    device.ns->SetDown(device.linkName());
    device.ns->Ip("link set dev " + device.linkName() + " address " + mac);
    device.ns->SetUp(device.linkName());
    devices_.push_back(std::move(device));
    return devices_.back();
  }

  BackgroundProcess StartCommission(const std::string& plan, int timeout) const {
    return server_->Spawn("exec " + ShellQuote(kProgram) + " commission --adapter br0 --plan " + ShellQuote(plan) +
                          " --timeout " + std::to_string(timeout));
  }

  static std::string Addresses(const Device& device) {
    return device.ns->Exec("ip -4 addr show dev " + device.linkName()).output;
  }

  std::unique_ptr<NetNamespace> server_;
  std::deque<Device> devices_;
};

TEST_F(CommissionNetnsTest, ThreeClientsTakeTheirPlannedAddressesAndAnUnplannedOneIsOnlyListed) {
  for (const char* client : {"dhclient", "udhcpc", "bootpc"}) {
    if (!HaveProgram(client)) GTEST_SKIP() << client << " is not installed (scripts/install-deps installs it)";
  }
  ScratchDir dir("cli", 0755);
  Device& dhclient = AddDevice("02:1b:1c:0b:00:01");
  Device& udhcpc = AddDevice("02:1b:1c:0b:00:02");
  Device& bootpc = AddDevice("02:1b:1c:0b:00:03");
  Device& stranger = AddDevice("02:1b:1c:0b:00:99");
  // udhcpc and bootpc get DNS servers and a domain name: in the DHCP reply, and
  // in the BOOTP reply's vendor area behind bootpc's cookie.
  const std::string plan =
      "mac,ip,mask,gateway,name,dns,domain\n"
      "02:1b:1c:0b:00:01,192.168.77.50,255.255.255.0,192.168.77.1,dhclient\n"
      "02:1b:1c:0b:00:02,192.168.77.51,255.255.255.0,,udhcpc,192.168.77.2 10.0.0.53,plant.example\n"
      "02:1b:1c:0b:00:03,192.168.77.52,255.255.255.0,192.168.77.1,bootpc,192.168.77.3,hall-b.example\n";
  auto commission = StartCommission(dir.Write("plan.csv", plan), 50);
  ASSERT_TRUE(PollUntil([&] { return commission.Output().find("answering") != std::string::npos; }, 10s, 50ms))
      << commission.Output();

  // The unplanned device first, so that it is heard before the run ends.
  const std::string log = dir / "stranger.log";
  const std::string logScript =
      dir.Write("log.sh", "#!/bin/sh\necho \"$reason ${new_ip_address:-}\" >>" + log + "\n", 0755);
  const std::string conf = dir.Write("dhclient.conf", "initial-interval 1;\nbackoff-cutoff 2;\ntimeout 60;\n");
  auto strangerClient = stranger.ns->Spawn("exec dhclient -4 -1 -v -d -cf " + conf + " -sf " + logScript + " -lf " +
                                           (dir / "stranger.leases") + " -pf " + (dir / "stranger.pid") + " " +
                                           stranger.linkName());
  ASSERT_TRUE(PollUntil([&] { return commission.Output().find("unplanned " + stranger.mac) != std::string::npos; }, 15s, 50ms))
      << commission.Output() << strangerClient.Output();

  // dhclient with its own script: it sets the address and the default route.
  auto dhclientRun = dhclient.ns->Spawn("exec dhclient -4 -1 -v -d -cf " + conf + " -lf " + (dir / "leases") +
                                        " -pf " + (dir / "dhclient.pid") + " " + dhclient.linkName());
  // bootpc only prints; its caller applies the values.
  const std::string printed = dir / "bootpc.out";
  auto bootpcRun = bootpc.ns->Spawn("ip route add 255.255.255.255/32 dev " + bootpc.linkName() + " && bootpc --dev " +
                                    bootpc.linkName() + " --returniffail --timeoutwait 30 >" + printed +
                                    "; rc=$?; cat " + printed + "; [ $rc = 0 ] || exit $rc; . " + printed +
                                    " && ip addr add \"$IPADDR/$NETMASK\" dev " + bootpc.linkName());
  // busybox udhcpc takes DHCP replies only; its script sets the address.
  const std::string script = dir.Write(
      "udhcpc.sh",
      "#!/bin/sh\n[ \"$1\" = bound ] || exit 0\necho \"dns=${dns:-} domain=${domain:-}\" >>" + (dir / "udhcpc.log") +
          "\nip addr add \"$ip/$subnet\" dev \"$interface\"\nexit 0\n",
      0755);
  auto udhcpcRun = udhcpc.ns->Spawn("exec udhcpc -f -i " + udhcpc.linkName() + " -t 30 -T 2 -A 2 -s " + script);

  ASSERT_TRUE(commission.WaitExit(55s)) << commission.Output();
  EXPECT_EQ(commission.exitCode(), 0) << commission.Output() << "\ndhclient:\n" << dhclientRun.Output()
                                      << "\nbootpc:\n" << bootpcRun.Output() << "\nudhcpc:\n" << udhcpcRun.Output();
  const std::string out = commission.Output();
  std::cout << out;  // the run as an operator sees it
  const std::string summary = out.substr(std::min(out.find("summary:"), out.size()));
  EXPECT_NE(summary.find("summary: 3 of 3 assigned"), std::string::npos) << out;
  for (const char* line :
       {"02:1b:1c:0b:00:01 192.168.77.50 assigned in ", "02:1b:1c:0b:00:02 192.168.77.51 assigned in ",
        "02:1b:1c:0b:00:03 192.168.77.52 assigned in "}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }

  EXPECT_TRUE(PollUntil([&] { return Addresses(dhclient).find("inet 192.168.77.50/24 ") != std::string::npos; }, 5s, 50ms))
      << Addresses(dhclient);
  EXPECT_NE(dhclient.ns->Exec("ip -4 route show default").output.find("default via 192.168.77.1 "),
            std::string::npos);
  EXPECT_NE(Addresses(bootpc).find("inet 192.168.77.52/24 "), std::string::npos)
      << Addresses(bootpc) << bootpcRun.Output();
  EXPECT_NE(Addresses(udhcpc).find("inet 192.168.77.51/24 "), std::string::npos) << Addresses(udhcpc)
                                                                                    << udhcpcRun.Output();
  EXPECT_EQ(dir.Read("udhcpc.log"), "dns=192.168.77.2 10.0.0.53 domain=plant.example\n") << udhcpcRun.Output();
  const std::string bootpcPrinted = dir.Read("bootpc.out");
  EXPECT_NE(bootpcPrinted.find("DNSSRVS='192.168.77.3'"), std::string::npos) << bootpcPrinted;
  EXPECT_NE(bootpcPrinted.find("hall-b.example"), std::string::npos) << bootpcPrinted;
  // Listed, never answered: no lease and no address.
  EXPECT_NE(summary.find("unplanned " + stranger.mac + " DHCP, not answered ("), std::string::npos) << out;
  EXPECT_EQ(Addresses(stranger).find("inet "), std::string::npos) << Addresses(stranger);
  EXPECT_EQ(dir.Read("stranger.log").find("BOUND"), std::string::npos) << dir.Read("stranger.log");
}

TEST_F(CommissionNetnsTest, DeviceThatNeverTakesItsAddressIsReportedFailedWithinTheTimeout) {
  ScratchDir dir("cli", 0755);
  Device& device = AddDevice("02:1b:1c:0b:00:07");
  const std::string mac = device.mac;
  auto commission = StartCommission(dir.Write("plan.csv", "mac,ip,mask,gateway,name\n" + mac +
                                                             ",192.168.77.57,255.255.255.0,,silent\n"),
                                    30);
  ASSERT_TRUE(PollUntil([&] { return commission.Output().find("answering") != std::string::npos; }, 10s, 50ms))
      << commission.Output();

  // One BOOTREQUEST from the device's MAC; nothing there will take the address.
  device.ns->Ip("route add 255.255.255.255/32 dev " + device.linkName());
  device.ns->Run([&] {
    auto host = net::CreatePlatformHostServices();
    auto socket = host->CreateUdpSocket();
    ASSERT_TRUE(socket.ok());
    ASSERT_TRUE(socket.value->Bind(net::Ipv4Address{}, wire::kClientPort).ok());
    ASSERT_TRUE(socket.value->EnableBroadcast().ok());
    const BootpFrame request{.xid = 0x5117e47, .chaddr = {2, 0x1b, 0x1c, 0x0b, 0, 7}};
    ASSERT_TRUE(socket.value->SendTo(request.Bytes(), {255, 255, 255, 255}, wire::kServerPort).ok());
  });

  const std::string answered = mac + " 192.168.77.57 answered (BOOTP reply)";
  const std::string failed =
      mac + " 192.168.77.57 failed: the device does not answer ARP at the address within 15 s \"silent\"";
  EXPECT_TRUE(PollUntil([&] { return commission.Output().find(answered) != std::string::npos; }, 5s, 50ms))
      << commission.Output();
  // The check gives up after its 15 s (and the probe under way), before the run's 30 s are over.
  EXPECT_TRUE(PollUntil([&] { return commission.Output().find(failed) != std::string::npos; }, 25s, 50ms))
      << commission.Output();
  EXPECT_TRUE(commission.running()) << "reported before the time-out";
  ASSERT_TRUE(commission.WaitExit(20s)) << commission.Output();
  EXPECT_EQ(commission.exitCode(), 1) << commission.Output();
  EXPECT_NE(commission.Output().find("summary: 0 of 1 assigned, 1 failed, 0 still waiting; 0 unplanned"),
            std::string::npos)
      << commission.Output();
}

// Another DHCP server on the segment: dnsmasq at 192.168.77.9 serves two
// udhcpc devices. Their REQUESTs name it (option 54); listen says so once,
// with the MAC the server's neighbour table holds for it, and goes on listing.
TEST_F(CommissionNetnsTest, ListenNamesAnotherDhcpServerOnTheSegmentOnce) {
  for (const char* program : {"dnsmasq", "udhcpc"}) {
    if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed (scripts/install-deps installs it)";
  }
  ScratchDir dir("cli", 0755);
  Device& rival = AddDevice("02:1b:1c:0f:00:09");
  rival.ns->AddAddress(rival.linkName(), "192.168.77.9/24");
  auto dnsmasq = rival.ns->Spawn(
      "exec dnsmasq --no-daemon --conf-file=/dev/null --port=0 --no-resolv --no-hosts --user=root --interface=" +
      rival.linkName() + " --dhcp-range=192.168.77.100,192.168.77.150,255.255.255.0,1h --pid-file=" +
      (dir / "dnsmasq.pid") + " --dhcp-leasefile=" + (dir / "dnsmasq.leases") + " --log-dhcp");
  ASSERT_TRUE(PollUntil([&] { return rival.ns->Exec("ss -Hlun 'sport = :67' | grep -q .").exitCode == 0; }, 15s, 50ms))
      << dnsmasq.Output();
  // The devices' ports join the bridge first: a port joining may change the
  // bridge's own MAC, and the kernel then forgets the bridge's neighbours.
  std::vector<Device*> devices{&AddDevice("02:1b:1c:0f:00:01"), &AddDevice("02:1b:1c:0f:00:02")};
  // The server's host learns the other server's MAC as it would any neighbour's: one datagram to it.
  const auto neighbour = [&] { return server_->Exec("ip neigh show 192.168.77.9 dev br0").output; };
  server_->Exec("bash -c 'echo > /dev/udp/192.168.77.9/9'");
  ASSERT_TRUE(PollUntil([&] { return neighbour().find("lladdr 02:1b:1c:0f:00:09") != std::string::npos; }, 10s, 50ms))
      << neighbour();

  auto listen = server_->Spawn("exec " + ShellQuote(kProgram) + " listen --adapter br0 --seconds 60");
  ASSERT_TRUE(PollUntil([&] { return listen.Output().find("listening on") != std::string::npos; }, 10s, 50ms))
      << listen.Output();
  const std::string script = dir.Write(
      "udhcpc.sh", "#!/bin/sh\n[ \"$1\" = bound ] && ip addr add \"$ip/$subnet\" dev \"$interface\"\nexit 0\n", 0755);
  std::vector<BackgroundProcess> clients;
  for (Device* device : devices) {
    clients.push_back(device->ns->Spawn("exec udhcpc -f -i " + device->linkName() + " -t 30 -T 2 -A 2 -s " + script));
  }
  const auto diagnostics = [&] {
    std::string text = "listen:\n" + listen.Output() + "\nneighbour: " + neighbour() + "\ndnsmasq:\n" + dnsmasq.Output();
    for (const BackgroundProcess& client : clients) text += "\nudhcpc:\n" + client.Output();
    return text;
  };
  // Both take the other server's lease, after a REQUEST that names it.
  for (const Device* device : devices) {
    EXPECT_TRUE(PollUntil([&] { return Addresses(*device).find("inet 192.168.77.1") != std::string::npos; }, 40s, 50ms))
        << Addresses(*device) << diagnostics();
  }
  const std::string warning =
      "tarnwick-cli: Another DHCP server is active on this network: 192.168.77.9 (MAC 02:1b:1c:0f:00:09)\n";
  ASSERT_TRUE(PollUntil([&] { return listen.Output().find(warning) != std::string::npos; }, 10s, 50ms))
      << diagnostics();
  // Each device's DISCOVER and REQUEST are listed as before (its line ends
  // with the count); the warning came once.
  const auto listedTwice = [&](const std::string& mac) {
    std::istringstream lines(listen.Output());
    for (std::string line; std::getline(lines, line);) {
      if (line.find(mac) != std::string::npos && line.find(" DHCP ") != std::string::npos &&
          line.ends_with(" 2")) {
        return true;
      }
    }
    return false;
  };
  for (const Device* device : devices) {
    EXPECT_TRUE(PollUntil([&] { return listedTwice(device->mac); }, 10s, 50ms)) << diagnostics();
  }
  const std::string out = listen.Output();
  EXPECT_EQ(out.find(warning), out.rfind(warning)) << diagnostics();
  EXPECT_EQ(out.find("192.168.77.9"), out.find(warning) + warning.find("192.168.77.9")) << diagnostics();
}


// --- commission through a relay agent, root only: ISC dhcrelay in a router
// namespace between the server's segment (192.168.77.0/24) and the devices'
// (192.168.88.0/24). ARP does not cross the router, so each device ends
// acknowledged through the relay, never "failed: no answer".

class CommissionThroughRelayTest : public CommissionNetnsTest {
 protected:
  void SetUp() override {
    CommissionNetnsTest::SetUp();
    if (IsSkipped()) return;
    if (!HaveProgram("dhcrelay")) GTEST_SKIP() << "dhcrelay is not installed (package isc-dhcp-relay)";
    relay_ = std::make_unique<NetNamespace>("rly");
    uplink_ = std::make_unique<VethLink>(*server_, *relay_);
    server_->Ip("link set dev " + uplink_->nameA + " master br0");
    server_->Ip("route add 192.168.88.0/24 via 192.168.77.9");
    relay_->AddAddress(uplink_->nameB, "192.168.77.9/24");
    relay_->Ip("link add name br1 type bridge stp_state 0 forward_delay 0");
    relay_->AddAddress("br1", "192.168.88.1/24");
    relay_->SetUp("br1");
    ASSERT_EQ(relay_->Exec("sysctl -qw net.ipv4.ip_forward=1").exitCode, 0);
  }

  // A device namespace on the relay's client side.
  Device& AddDeviceBehindRelay(const std::string& mac) {
    Device device;
    device.ns = std::make_unique<NetNamespace>("dev");
    device.link = std::make_unique<VethLink>(*relay_, *device.ns);
    device.etc = std::make_unique<NamespaceEtc>(*device.ns);
    device.mac = mac;
    relay_->Ip("link set dev " + device.link->nameA + " master br1");
    device.ns->SetDown(device.linkName());
    device.ns->Ip("link set dev " + device.linkName() + " address " + mac);
    device.ns->SetUp(device.linkName());
    devices_.push_back(std::move(device));
    return devices_.back();
  }

  // dhcrelay in the foreground: clients on br1, the server (Tarnwick) upstream.
  BackgroundProcess StartRelay() const {
    return relay_->Spawn("exec dhcrelay -4 -d --no-pid -iu " + uplink_->nameB + " -id br1 192.168.77.1");
  }

  std::unique_ptr<NetNamespace> relay_;
  std::unique_ptr<VethLink> uplink_;
};

TEST_F(CommissionThroughRelayTest, DhclientUdhcpcAndDhcpcdEndAcknowledgedThroughTheRelay) {
  for (const char* client : {"dhclient", "udhcpc", "dhcpcd"}) {
    if (!HaveProgram(client)) GTEST_SKIP() << client << " is not installed (scripts/install-deps installs it)";
  }
  ScratchDir dir("cli", 0755);
  Device& dhclient = AddDeviceBehindRelay("02:1b:1c:0b:00:31");
  Device& udhcpc = AddDeviceBehindRelay("02:1b:1c:0b:00:32");
  Device& dhcpcd = AddDeviceBehindRelay("02:1b:1c:0b:00:33");
  const std::string plan =
      "mac,ip,mask,gateway,name\n"
      "02:1b:1c:0b:00:31,192.168.88.50,255.255.255.0,192.168.88.1,dhclient\n"
      "02:1b:1c:0b:00:32,192.168.88.51,255.255.255.0,192.168.88.1,udhcpc\n"
      "02:1b:1c:0b:00:33,192.168.88.52,255.255.255.0,192.168.88.1,dhcpcd\n";
  auto commission = StartCommission(dir.Write("plan.csv", plan), 50);
  ASSERT_TRUE(PollUntil([&] { return commission.Output().find("answering") != std::string::npos; }, 10s, 50ms))
      << commission.Output();
  auto relay = StartRelay();

  const std::string conf = dir.Write("dhclient.conf", "initial-interval 1;\nbackoff-cutoff 2;\ntimeout 60;\n");
  auto dhclientRun = dhclient.ns->Spawn("exec dhclient -4 -1 -v -d -cf " + conf + " -lf " + (dir / "leases") +
                                        " -pf " + (dir / "dhclient.pid") + " " + dhclient.linkName());
  const std::string script = dir.Write(
      "udhcpc.sh",
      "#!/bin/sh\n[ \"$1\" = bound ] || exit 0\necho \"dns=${dns:-} domain=${domain:-}\" >>" + (dir / "udhcpc.log") +
          "\nip addr add \"$ip/$subnet\" dev \"$interface\"\nexit 0\n",
      0755);
  auto udhcpcRun = udhcpc.ns->Spawn("exec udhcpc -f -i " + udhcpc.linkName() + " -t 30 -T 2 -A 2 -s " + script);
  const std::string lease = "/var/lib/dhcpcd/" + dhcpcd.linkName() + ".lease";
  std::remove(lease.c_str());
  const std::string dhcpcdConf = dir.Write("dhcpcd.conf", "option subnet_mask, routers\n");
  auto dhcpcdRun = dhcpcd.ns->Spawn("exec dhcpcd -4 -1 -B --persistent -t 40 -f " + dhcpcdConf + " -c /bin/true " +
                                    dhcpcd.linkName());

  ASSERT_TRUE(commission.WaitExit(55s)) << commission.Output();
  std::remove(lease.c_str());
  const std::string out = commission.Output();
  std::cout << out;  // the run as an operator sees it
  // 5: every device answered, some only through a relay, and so not checked.
  EXPECT_EQ(commission.exitCode(), 5) << out << "\ndhcrelay:\n" << relay.Output() << "\ndhclient:\n"
                                      << dhclientRun.Output() << "\nudhcpc:\n" << udhcpcRun.Output()
                                      << "\ndhcpcd:\n" << dhcpcdRun.Output();
  const std::string relayed = " acknowledged through relay 192.168.88.1 (not checked: ARP does not cross a router)";
  for (const std::string& line : {"02:1b:1c:0b:00:31 192.168.88.50" + relayed + " \"dhclient\"",
                                  "02:1b:1c:0b:00:32 192.168.88.51" + relayed + " \"udhcpc\"",
                                  "02:1b:1c:0b:00:33 192.168.88.52" + relayed + " \"dhcpcd\""}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  EXPECT_NE(out.find("summary: 0 of 3 assigned, 3 acknowledged through a relay (not checked), 0 failed, 0 still "
                     "waiting; 0 unplanned"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("failed:"), std::string::npos) << "no device is reported failed:\n" << out;

  // What the devices themselves hold: the planned address on each.
  for (auto [device, address] : {std::pair{&dhclient, "inet 192.168.88.50/24 "},
                                 std::pair{&udhcpc, "inet 192.168.88.51/24 "},
                                 std::pair{&dhcpcd, "inet 192.168.88.52/24 "}}) {
    EXPECT_TRUE(PollUntil([&] { return Addresses(*device).find(address) != std::string::npos; }, 15s, 100ms))
        << device->mac << ":\n" << Addresses(*device);
  }
}

// RFC 2131 4.3.2: a NAK through a relay carries the broadcast bit, so that
// dhcrelay broadcasts it; without it the relay sends it to IP 0.0.0.0 as an
// Ethernet unicast that a client reading an ordinary UDP socket never gets.
TEST_F(CommissionThroughRelayTest, RelayedNakReachesAClientOnAnOrdinarySocket) {
  ScratchDir dir("cli", 0755);
  Device& device = AddDeviceBehindRelay("02:1b:1c:0b:00:34");
  auto commission = StartCommission(
      dir.Write("plan.csv", "mac,ip,mask,gateway,name\n02:1b:1c:0b:00:34,192.168.88.54,255.255.255.0,,plain\n"), 20);
  ASSERT_TRUE(PollUntil([&] { return commission.Output().find("answering") != std::string::npos; }, 10s, 50ms))
      << commission.Output();
  auto relay = StartRelay();
  device.ns->Ip("route add 255.255.255.255/32 dev " + device.linkName());

  // INIT-REBOOT for an address it is not to have, from 0.0.0.0:68; the NAK
  // is read from the same plain socket.
  std::vector<std::uint8_t> nak;
  device.ns->Run([&] {
    auto host = net::CreatePlatformHostServices();
    auto socket = host->CreateUdpSocket();
    ASSERT_TRUE(socket.ok());
    ASSERT_TRUE(socket.value->Bind(net::Ipv4Address{}, wire::kClientPort).ok());
    ASSERT_TRUE(socket.value->EnableBroadcast().ok());
    const BootpFrame request{.xid = 0x4e414b,
                             .chaddr = {2, 0x1b, 0x1c, 0x0b, 0, 0x34},
                             .options = std::vector<std::uint8_t>{53, 1, 3, 50, 4, 192, 168, 88, 99, 255}};
    const bool got = PollUntil(
        [&] {
          EXPECT_TRUE(socket.value->SendTo(request.Bytes(), {255, 255, 255, 255}, wire::kServerPort).ok());
          const auto readable = socket.value->WaitReadable(1s);
          if (!readable.ok() || !readable.value) return false;
          std::vector<std::uint8_t> buffer(1500);
          const auto received = socket.value->Receive(buffer);
          if (!received.ok() || received.value.size < 244 || buffer[0] != wire::kBootReply) return false;
          buffer.resize(received.value.size);
          nak = buffer;
          return true;
        },
        15s, 10ms);
    EXPECT_TRUE(got) << "no reply reached the device's socket";
  });
  ASSERT_FALSE(nak.empty()) << commission.Output() << "\ndhcrelay:\n" << relay.Output();
  EXPECT_EQ(wire::ReadDhcpOptions(nak).messageType, wire::DhcpType::kNak);
  EXPECT_EQ(nak[10], 0x80) << "the broadcast bit";
  EXPECT_EQ(nak[24], 192) << "giaddr kept: it came through the relay";
}

// --- the handover, root only: each server started with the exported file
// alone on the bridge serves a DHCP and a BOOTP device.

// The plan as a spreadsheet in a European locale saves it: semicolons, an
// empty last column, empty rows, Windows-1252, CRLF, the three MAC forms and a
// name with '#'. A third device sits on a subnet the bridge has no address in,
// so the servers take a plan of two subnets.
// The DHCP device has DNS servers and a domain name (columns dns and domain),
// the BOOTP device a domain name only.
const std::string kSpreadsheetPlan =
    "mac;ip;mask;gateway;name;dns;domain;\r\n"
    "021B1C0C0001;192.168.77.60;255.255.255.0;192.168.77.1;dhclient;192.168.77.2 10.0.0.53;plant.example;\r\n"
    ";;;;;;;\r\n"
    "021b.1c0c.0002;192.168.77.61;255.255.255.0;192.168.77.254;F\xF6rderband #2;;hall-b.plant.example;\r\n"
    "02-1b-1c-0c-00-03;10.9.0.5;255.255.0.0;;elsewhere;\r\n";

struct HandoverCase {
  const char* server;
  const char* program;  // skipped without it
  const char* package;
  plan::ServerFormat format;
  // dhcpd's leases end with its 32-bit time, on 2038-01-19, not never.
  bool leaseEndsIn2038;
  // The start command inside the server namespace; %F is the exported file,
  // %D the test's directory for what the server writes as it runs.
  std::string start;
};
void PrintTo(const HandoverCase& c, std::ostream* os) { *os << c.server; }

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class HandoverNetnsTest : public CommissionNetnsTest, public ::testing::WithParamInterface<HandoverCase> {
 protected:
  // The complete configuration from the program, as run on the server's machine.
  std::string Export(const ScratchDir& dir, const std::string& planText, plan::ServerFormat format,
                     const std::string& name, const NetNamespace* where = nullptr) const {
    const std::string plan = dir.Write(name + ".csv", planText);
    const std::string formatName = format == plan::ServerFormat::kDnsmasq    ? "dnsmasq"
                                   : format == plan::ServerFormat::kIscDhcpd ? "isc-dhcpd"
                                                                              : "kea";
    const ProgramRun run =
        RunProgram(dir, "export --format " + formatName + " --adapter br0 --plan " + ShellQuote(plan),
                   where ? where : server_.get());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return dir.Write(name + ".conf", run.out);
  }

  bool WaitForPort67(BackgroundProcess& process) const {
    return PollUntil([&] { return server_->Exec("ss -Hlun 'sport = :67' | grep -q .").exitCode == 0; }, 15s, 50ms) ||
           !process.running();
  }

  // dhclient on the device; its script logs what it was given.
  BackgroundProcess StartDhclient(const ScratchDir& dir, const Device& device, const std::string& log) const {
    const std::string conf = dir.Write("dhclient.conf", "initial-interval 1;\nbackoff-cutoff 2;\ntimeout 60;\n");
    const std::string script = dir.Write(
        log + ".sh",
        "#!/bin/sh\necho \"$reason ${new_ip_address:-} ${new_subnet_mask:-} ${new_routers:-} "
        "${new_dhcp_lease_time:-}\" >>" + (dir / log) + "\n"
        "echo \"$reason dns=${new_domain_name_servers:-} domain=${new_domain_name:-}\" >>" + (dir / log) + "\n",
        0755);
    return device.ns->Spawn("exec dhclient -4 -1 -v -d -cf " + conf + " -sf " + script + " -lf " +
                            (dir / (log + ".leases")) + " -pf " + (dir / (log + ".pid")) + " " + device.linkName());
  }

  // Each server started with the exported file alone serves a DHCP and a BOOTP device.
  void Handover(bool writtenElsewhere);
};

TEST_P(HandoverNetnsTest, ServerStartedWithTheExportAloneServesDhcpAndBootpDevices) { Handover(false); }

// The file written on another computer, where br0 does not exist: the plan's
// subnets stand in for br0's own, and the server serves the same.
TEST_P(HandoverNetnsTest, ExportWrittenWhereTheInterfaceIsMissingServesTheSame) { Handover(true); }

void HandoverNetnsTest::Handover(bool writtenElsewhere) {
  const HandoverCase& c = GetParam();
  if (!HaveProgram(c.program)) GTEST_SKIP() << c.program << " is not installed (package " << c.package << ")";
  for (const char* client : {"dhclient", "bootpc"}) {
    if (!HaveProgram(client)) GTEST_SKIP() << client << " is not installed (scripts/install-deps installs it)";
  }
  ScratchDir dir("cli", 0755);
  Device& dhcp = AddDevice("02:1b:1c:0c:00:01");
  Device& bootp = AddDevice("02:1b:1c:0c:00:02");
  // A device's namespace has no br0.
  const std::string config = Export(dir, kSpreadsheetPlan, c.format, "plan", writtenElsewhere ? dhcp.ns.get() : nullptr);
  const std::string text = dir.Read("plan.conf");
  EXPECT_EQ(text.find("br0 has no IPv4 address on the computer that wrote this file") != std::string::npos,
            writtenElsewhere)
      << text;
  // Every device, and every name intact.
  for (const char* wanted : {"02:1b:1c:0c:00:01", "02:1b:1c:0c:00:02", "02:1b:1c:0c:00:03", "Förderband #2", "elsewhere",
                             "hall-b.plant.example"}) {
    EXPECT_NE(text.find(wanted), std::string::npos) << wanted << "\n" << text;
  }

  auto server = server_->Spawn(Replace(Replace(c.start, "%F", config), "%D", dir / ""));
  ASSERT_TRUE(WaitForPort67(server)) << server.Output();
  ASSERT_TRUE(server.running()) << server.Output() << "\n" << text;

  auto dhclient = StartDhclient(dir, dhcp, "dhclient.log");
  // bootpc only prints what it got; the broadcast reply flag, since the
  // server would otherwise unicast to an address the device does not hold yet.
  const std::string printed = dir / "bootpc.out";
  auto bootpc = bootp.ns->Spawn("ip route add 255.255.255.255/32 dev " + bootp.linkName() + " && bootpc --dev " +
                                bootp.linkName() + " --serverbcast --returniffail --timeoutwait 30 >" + printed +
                                "; rc=$?; cat " + printed + "; [ $rc = 0 ] || exit $rc; . " + printed +
                                " && echo \"BOOTP $IPADDR $NETMASK ${GATEWAYS:-} ${GATEWAYS_1:-}\" >" +
                                (dir / "bootpc.log"));

  const auto diagnostics = [&] {
    return "dhclient.log:\n" + dir.Read("dhclient.log") + "\nbootpc:\n" + bootpc.Output() + "\nserver:\n" +
           server.Output() + "\nconfig:\n" + text;
  };
  // Address, mask, router, and the infinite lease.
  const std::string bound = "BOUND 192.168.77.60 255.255.255.0 192.168.77.1 ";
  ASSERT_TRUE(PollUntil([&] { return dir.Read("dhclient.log").find(bound) != std::string::npos; }, 40s, 50ms))
      << diagnostics();
  const std::string log = dir.Read("dhclient.log");
  const std::string seconds = log.substr(log.find(bound) + bound.size(), log.find('\n', log.find(bound)) -
                                                                              log.find(bound) - bound.size());
  if (c.leaseEndsIn2038) {
    constexpr long long kEndOf32BitTime = 0x7fffffff;
    EXPECT_GE(std::time(nullptr) + std::stoll(seconds), kEndOf32BitTime - 600) << diagnostics();
  } else {
    EXPECT_EQ(seconds, "4294967295") << diagnostics();
  }
  // The device's own DNS servers and domain name, from the server's file.
  EXPECT_TRUE(PollUntil(
      [&] {
        return dir.Read("dhclient.log").find("BOUND dns=192.168.77.2 10.0.0.53 domain=plant.example\n") !=
               std::string::npos;
      },
      10s, 50ms))
      << diagnostics();
  EXPECT_TRUE(bootpc.WaitExit(40s)) << diagnostics();
  const std::string got = dir.Read("bootpc.log");
  EXPECT_EQ(got.rfind("BOOTP 192.168.77.61 255.255.255.0 ", 0), 0u) << diagnostics();
  EXPECT_NE(got.find("192.168.77.254"), std::string::npos) << diagnostics();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, HandoverNetnsTest,
    ::testing::Values(
        HandoverCase{"dnsmasq", "dnsmasq", "dnsmasq-base", plan::ServerFormat::kDnsmasq, false,
                     // Where it runs and writes: the run's own, not the file's.
                     "exec dnsmasq --no-daemon --conf-file=%F --port=0 --user=root --pid-file=%Ddnsmasq.pid "
                     "--dhcp-leasefile=%Ddnsmasq.leases --log-dhcp"},
        HandoverCase{"IscDhcpd", "dhcpd", "isc-dhcp-server", plan::ServerFormat::kIscDhcpd, true,
                     ": >%Ddhcpd.leases && exec dhcpd -4 -f -d -cf %F -lf %Ddhcpd.leases -pf %Ddhcpd.pid br0"},
        // Kea keeps its leases and locks where Debian puts them; a mount
        // namespace of its own gives it empty ones.
        HandoverCase{"Kea", "kea-dhcp4", "kea-dhcp4-server", plan::ServerFormat::kKea, false,
                     "exec unshare -m sh -c 'mount -t tmpfs tmpfs /var/lib && mkdir -p /var/lib/kea && "
                     "mount -t tmpfs tmpfs /run && mkdir -p /run/kea /run/lock/kea && exec kea-dhcp4 -c %F'"}),
    [](const auto& info) { return std::string(info.param.server); });

// Devices named "ignore" (dnsmasq's word for "never answer this device") and
// "12h" (a lease time to dnsmasq) get their leases from dnsmasq with the
// export alone, infinite ones, and their names.
TEST_F(CommissionNetnsTest, DnsmasqServesDevicesNamedLikeItsKeywords) {
  if (!HaveProgram("dnsmasq")) GTEST_SKIP() << "dnsmasq is not installed (package dnsmasq-base)";
  if (!HaveProgram("dhclient")) GTEST_SKIP() << "dhclient is not installed (scripts/install-deps installs it)";
  ScratchDir dir("cli", 0755);
  Device& ignore = AddDevice("02:1b:1c:0e:00:01");
  Device& hours = AddDevice("02:1b:1c:0e:00:02");
  const std::string plan = dir.Write("plan.csv", "mac,ip,mask,gateway,name\n"
                                                 "02:1b:1c:0e:00:01,192.168.77.80,255.255.255.0,192.168.77.1,ignore\n"
                                                 "02:1b:1c:0e:00:02,192.168.77.81,255.255.255.0,,12h\n");
  const ProgramRun run = RunProgram(dir, "export --format dnsmasq --adapter br0 --plan " + ShellQuote(plan), server_.get());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string config = dir.Write("dnsmasq.conf", run.out);
  auto dnsmasq = server_->Spawn("exec dnsmasq --no-daemon --conf-file=" + config + " --port=0 --user=root --pid-file=" +
                                (dir / "dnsmasq.pid") + " --dhcp-leasefile=" + (dir / "dnsmasq.leases") + " --log-dhcp");
  ASSERT_TRUE(PollUntil([&] { return server_->Exec("ss -Hlun 'sport = :67' | grep -q .").exitCode == 0; }, 15s, 50ms))
      << dnsmasq.Output();

  const std::string conf = dir.Write("dhclient.conf", "initial-interval 1;\nbackoff-cutoff 2;\ntimeout 60;\n");
  std::vector<BackgroundProcess> clients;
  for (const auto& [device, log] : {std::pair<Device*, std::string>{&ignore, "ignore.log"}, {&hours, "hours.log"}}) {
    const std::string script = dir.Write(log + ".sh",
                                         "#!/bin/sh\necho \"$reason ${new_ip_address:-} ${new_host_name:-} "
                                         "${new_dhcp_lease_time:-}\" >>" + (dir / log) + "\n",
                                         0755);
    clients.push_back(device->ns->Spawn("exec dhclient -4 -1 -v -d -cf " + conf + " -sf " + script + " -lf " +
                                        (dir / (log + ".leases")) + " -pf " + (dir / (log + ".pid")) + " " +
                                        device->linkName()));
  }
  for (const auto& [log, expected] : {std::pair<std::string, std::string>{"ignore.log", "BOUND 192.168.77.80 ignore 4294967295\n"},
                                      {"hours.log", "BOUND 192.168.77.81 12h 4294967295\n"}}) {
    EXPECT_TRUE(PollUntil([&] { return dir.Read(log).find(expected) != std::string::npos; }, 40s, 50ms))
        << log << ":\n" << dir.Read(log) << "\ndnsmasq:\n" << dnsmasq.Output() << "\nconfig:\n" << run.out;
  }
}

// Two plans' files in one conf-dir: each device keeps its own file's router.
TEST_F(CommissionNetnsTest, TwoDnsmasqExportsInOneConfDirKeepTheirRoutersApart) {
  if (!HaveProgram("dnsmasq")) GTEST_SKIP() << "dnsmasq is not installed (package dnsmasq-base)";
  if (!HaveProgram("dhclient")) GTEST_SKIP() << "dhclient is not installed (scripts/install-deps installs it)";
  ScratchDir dir("cli", 0755);
  Device& hallA = AddDevice("02:1b:1c:0d:00:01");
  Device& hallB = AddDevice("02:1b:1c:0d:00:02");
  ASSERT_EQ(RunCommand("mkdir " + ShellQuote(dir / "conf.d")).exitCode, 0);
  for (const auto& [name, row] : std::vector<std::pair<std::string, std::string>>{
           {"hall-a", "02:1b:1c:0d:00:01,192.168.77.70,255.255.255.0,192.168.77.1,hall-a\n"},
           {"hall-b", "02:1b:1c:0d:00:02,192.168.77.71,255.255.255.0,192.168.77.254,hall-b\n"}}) {
    const std::string plan = dir.Write(name + ".csv", "mac,ip,mask,gateway,name\n" + row);
    const ProgramRun run =
        RunProgram(dir, "export --format dnsmasq --adapter br0 --plan " + ShellQuote(plan), server_.get());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    dir.Write("conf.d/" + name + ".conf", run.out);
  }
  auto dnsmasq = server_->Spawn("exec dnsmasq --no-daemon --conf-file=/dev/null --conf-dir=" + (dir / "conf.d") +
                                " --port=0 --user=root --pid-file=" + (dir / "dnsmasq.pid") +
                                " --dhcp-leasefile=" + (dir / "dnsmasq.leases") + " --log-dhcp");
  ASSERT_TRUE(PollUntil([&] { return server_->Exec("ss -Hlun 'sport = :67' | grep -q .").exitCode == 0; }, 15s, 50ms))
      << dnsmasq.Output();

  const std::string conf = dir.Write("dhclient.conf", "initial-interval 1;\nbackoff-cutoff 2;\ntimeout 60;\n");
  std::vector<BackgroundProcess> clients;
  for (const auto& [device, log] : {std::pair<Device*, std::string>{&hallA, "a.log"}, {&hallB, "b.log"}}) {
    const std::string script = dir.Write(
        log + ".sh", "#!/bin/sh\necho \"$reason ${new_ip_address:-} ${new_routers:-}\" >>" + (dir / log) + "\n", 0755);
    clients.push_back(device->ns->Spawn("exec dhclient -4 -1 -v -d -cf " + conf + " -sf " + script + " -lf " +
                                        (dir / (log + ".leases")) + " -pf " + (dir / (log + ".pid")) + " " +
                                        device->linkName()));
  }
  for (const auto& [log, expected] : {std::pair<std::string, std::string>{"a.log", "BOUND 192.168.77.70 192.168.77.1\n"},
                                      {"b.log", "BOUND 192.168.77.71 192.168.77.254\n"}}) {
    EXPECT_TRUE(PollUntil([&] { return dir.Read(log).find(expected) != std::string::npos; }, 40s, 50ms))
        << log << ":\n" << dir.Read(log) << "\ndnsmasq:\n" << dnsmasq.Output();
  }
}

}  // namespace
}  // namespace tarnwick::testing
