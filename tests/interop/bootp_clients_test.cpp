// Tarnwick against real BOOTP clients, each in a network namespace of its own
// joined by a veth pair to the server namespace where the listener and the
// assignment run on the Linux host services. Root only.

#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <thread>

#include "server/arp_probe_pool.h"
#include "server/commissioner.h"
#include "server_session.h"
#include "support/bootp_frames.h"
#include "support/netns.h"
#include "support/poll.h"
#include "support/scratch_dir.h"
#include "wire/dhcp_message.h"
#include "wire_capture.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;
using wire::MacAddress;

constexpr const char* kServerCidr = "192.168.77.1/24";
constexpr const char* kAssigned = "192.168.77.50";
constexpr const char* kMask = "255.255.255.128";
constexpr const char* kGateway = "192.168.77.1";
// Replies go from server port 67 to client port 68, and client requests go the other way. The two
// tshark filters pick one direction each.
constexpr const char* kReplyFilter = "udp.srcport == 67 && udp.dstport == 68";
constexpr const char* kRequestFilter = "udp.srcport == 68 && udp.dstport == 67";

// An empty resolv.conf that `ip netns exec` puts over the host's, so that a
// client's script can't touch the host's name servers.
class NamespaceEtc {
 public:
  // `ip netns exec` bind-mounts files from /etc/netns/<namespace>/ over /etc. Creating an empty
  // resolv.conf here is enough for it to hide the host's copy, and the destructor removes the
  // whole directory.
  explicit NamespaceEtc(const NetNamespace& ns) : dir_("/etc/netns/" + ns.name()) {
    RunCommand("mkdir -p " + ShellQuote(dir_) + " && : >" + ShellQuote(dir_ + "/resolv.conf"));
  }
  ~NamespaceEtc() { RunCommand("rm -rf " + ShellQuote(dir_)); }
  NamespaceEtc(const NamespaceEtc&) = delete;
  NamespaceEtc& operator=(const NamespaceEtc&) = delete;

 private:
  std::string dir_;
};

// Strips trailing newlines and spaces only, as left by shell output. Leading whitespace is kept.
std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Gives "0x" plus eight lower-case hex digits, e.g. 0x5e000001, the form the decoded dhcp.id field
// is compared against.
std::string XidText(std::uint32_t xid) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", xid);
  return text;
}

// Takes the right to bind ports below 1024 from the calling thread only, as
// for a program started without it.
bool DropBindRightOfThisThread() {
  // A pid of 0 in the header means the calling thread. Version 3 covers 64 capabilities, which is
  // why two data words are read.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  const unsigned bit = 1u << CAP_NET_BIND_SERVICE;  // capability 10: in the first word
  // Clearing the permitted set as well means the thread cannot raise the right again.
  data[0].effective &= ~bit;
  data[0].permitted &= ~bit;
  data[0].inheritable &= ~bit;
  return syscall(SYS_capset, &header, data) == 0;
}

class InteropTest : public ::testing::Test {
 protected:
  // The alias is set before any StartServer call, because the session's adapter catalogue only
  // lists the server link once it has one.
  void SetUp() override {
    if (!IsRoot()) GTEST_SKIP() << kNeedsRootMessage;
    net_ = std::make_unique<NetnsPair>();
    server().AddAddress(serverLink(), kServerCidr);
    // Without an alias a veth is described as virtual and left out of the catalogue.
    server().SetAlias(serverLink(), "Tarnwick interop port");
    etc_ = std::make_unique<NamespaceEtc>(client());
  }
  void TearDown() override {
    // Removes the client's /etc/netns directory before the namespaces themselves go away.
    etc_.reset();
    net_.reset();
  }

  const NetNamespace& server() const { return net_->server; }
  const NetNamespace& client() const { return net_->client; }
  const std::string& serverLink() const { return net_->serverLink; }
  const std::string& clientLink() const { return net_->clientLink; }

  // The session is built and started inside the server namespace, so its sockets belong there. The
  // session is returned even if Start failed; that failure is reported through EXPECT, and callers
  // assert only that it is non-null.
  std::unique_ptr<ServerSession> StartServer() {
    std::unique_ptr<ServerSession> session;
    server().Run([&] {
      session = std::make_unique<ServerSession>();
      EXPECT_TRUE(session->Start(serverLink())) << "the aliased veth is not in the adapter catalogue";
    });
    return session;
  }

  std::string ClientMac() const {
    // The client link's MAC comes from sysfs in the client namespace. Trimmed of its newline, it
    // matches the text the table shows.
    return Trim(client().Exec("cat /sys/class/net/" + clientLink() + "/address").output);
  }

  // Ticks until the client with `mac` has sent `count` requests; the stored request then.
  server::ClientRecord WaitForRequests(ServerSession& session, const std::string& mac, int count,
                                      const BackgroundProcess& peer) {
    MacAddress hw{};
    EXPECT_TRUE(wire::ParseMac(mac, hw)) << mac;
    server::ClientRecord record;
    // Ticks the session inside the server namespace until the row for this MAC has counted at
    // least `count` requests, or until 20 s have passed.
    server().Run([&] {
      const bool seen = session.TickUntil(
          [&] {
            const auto* found = session.table.FindClient(hw);
            return found != nullptr && found->requestCount >= count;
          },
          20s);
      ASSERT_TRUE(seen) << "no request from " << mac << "; client said:\n" << peer.Output();
      // Copied out, so later ticks cannot change what the caller compares.
      record = *session.table.FindClient(hw);
    });
    return record;
  }

  void Write(ServerSession& session, const std::string& mac) {
    // Session::Write blocks until the assignment has finished or failed. The measured seconds end
    // up in Outcome's report line.
    const auto start = std::chrono::steady_clock::now();
    server().Run([&] { session.Write(mac, kAssigned, kMask, kGateway); });
    writeSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  // Polls a shell condition in the client namespace.
  bool ClientShows(const std::string& condition, std::chrono::milliseconds timeout) const {
    // Re-runs the shell command every 100 ms; exit code 0 means the condition holds.
    return PollUntil([&] { return client().Exec(condition).exitCode == 0; }, timeout, 100ms);
  }
  std::string ClientAddresses() const { return client().Exec("ip -4 addr show; ip -4 route show").output; }

  // The one reply on the wire, checked field by field against what was written.
  void ExpectReplyOnWire(const WireCapture& wire, std::uint32_t xid) const {
    const auto replies = wire.Decode(kReplyFilter, {"ip.src", "ip.dst", "udp.length", "dhcp.id", "dhcp.ip.your",
                                                    "dhcp.ip.server", "dhcp.cookie", "dhcp.option.subnet_mask",
                                                    "dhcp.option.router"});
    ASSERT_EQ(replies.size(), 1u) << "one reply per press of Write";
    EXPECT_EQ(replies[0], (std::vector<std::string>{"192.168.77.1", "255.255.255.255", "308", XidText(xid), kAssigned,
                                                    "192.168.77.1", "99.130.83.99", kMask, kGateway}));
  }

  // The DHCP replies on the wire, in order, by message type ("2" OFFER, "5" ACK, "6" NAK); each OFFER and ACK
  // a 300-byte broadcast from the server carrying the lease as written, the first one with the stored xid.
  void ExpectDhcpRepliesOnWire(const WireCapture& wire, const std::vector<std::string>& types,
                               std::uint32_t firstXid) const {
    // Columns 0 and 1 are the message type and xid. Only the first reply's xid is compared, and
    // `rest` holds the columns from the source address on.
    const auto replies = wire.Decode(
        kReplyFilter, {"dhcp.option.dhcp", "dhcp.id", "ip.src", "ip.dst", "udp.length", "dhcp.ip.your",
                       "dhcp.ip.server", "dhcp.option.dhcp_server_id", "dhcp.option.ip_address_lease_time",
                       "dhcp.option.subnet_mask", "dhcp.option.router"});
    std::vector<std::string> seen;
    for (const auto& r : replies) seen.push_back(r[0]);
    ASSERT_EQ(seen, types);
    EXPECT_EQ(replies.front()[1], XidText(firstXid));
    for (const auto& r : replies) {
      const std::vector<std::string> rest(r.begin() + 2, r.end());
      if (r[0] == "6") {
        EXPECT_EQ(rest, (std::vector<std::string>{"192.168.77.1", "255.255.255.255", "308", "0.0.0.0", "0.0.0.0",
                                                  "192.168.77.1", "", "", ""}));
        continue;
      }
      // The lease time 4294967295 is 0xffffffff, which DHCP defines as an infinite lease.
      EXPECT_EQ(rest, (std::vector<std::string>{"192.168.77.1", "255.255.255.255", "308", kAssigned, "192.168.77.1",
                                                "192.168.77.1", "4294967295", kMask, kGateway}));
    }
  }

  // The DHCP message types of the client's requests, in order ("1" DISCOVER, "3" REQUEST, "4" DECLINE).
  std::string RequestTypes(const WireCapture& wire) const {
    std::string types;
    // Space-separated, e.g. "1 3" for a DISCOVER followed by a REQUEST.
    for (const auto& r : wire.Decode(kRequestFilter, {"dhcp.option.dhcp"})) types += (types.empty() ? "" : " ") + r[0];
    return types;
  }

  // "DISCOVER, OFFER, REQUEST, ACK" for the exchange on the wire, in the order captured.
  std::string Exchange(const WireCapture& wire) const {
    // The index is the DHCP message type. A missing option decodes empty and becomes 0, shown as
    // "?", and anything above 8 is also "?".
    static const char* const kNames[] = {"?", "DISCOVER", "OFFER", "REQUEST", "DECLINE", "ACK", "NAK", "RELEASE", "INFORM"};
    std::string text;
    for (const auto& r : wire.Decode("udp.port == 67", {"dhcp.option.dhcp"})) {
      const int type = r[0].empty() ? 0 : std::stoi(r[0]);
      text += (text.empty() ? "" : ", ") + std::string(type >= 0 && type <= 8 ? kNames[type] : "?");
    }
    return text;
  }

  // What the client's first request looked like, for the interop table.
  std::string DescribeRequest(const WireCapture& wire) const {
    const auto requests =
        wire.Decode(kRequestFilter, {"udp.length", "dhcp.cookie", "dhcp.option.dhcp", "dhcp.option.type"});
    if (requests.empty() || requests.front()[0].empty()) return "none seen";
    const auto& r = requests.front();
    // udp.length less the 8-byte UDP header gives the BOOTP message length, e.g. 308 becomes "300
    // bytes".
    std::string text = std::to_string(std::stoi(r[0]) - 8) + " bytes";
    // No cookie decoded means the vendor area held no magic cookie; the report takes that as an
    // all-zero area.
    if (r[1].empty()) return text + ", vendor area all zero (no cookie)";
    text += ", cookie " + r[1];
    if (!r[2].empty()) text += ", DHCP message type " + r[2];
    // tshark lists the end option as type 0.
    std::string options;
    std::istringstream codes(r[3]);
    // tshark lists option codes comma-separated. Each non-zero code is kept and followed by ", ",
    // so "end" closes the list.
    for (std::string code; std::getline(codes, code, ',');) {
      if (code != "0") options += code + ", ";
    }
    return text + (options.empty() ? ", only the end option" : ", options " + options + "end");
  }

  // The first line of `command`'s output, e.g. a tool's version.
  static std::string FirstLine(const std::string& command) {
    const std::string out = RunCommand(command).output;
    return out.substr(0, out.find('\n'));
  }

  // What the client namespace shows for the client's link, e.g.
  // "192.168.77.50/25, default via 192.168.77.1".
  std::string ClientConfiguration() const {
    std::string addresses =
        Trim(client().Exec("ip -4 -o addr show dev " + clientLink() + " | awk '{printf \"%s \", $4}'").output);
    std::string route = Trim(client().Exec("ip -4 route show default | cut -d' ' -f1-3").output);
    return (addresses.empty() ? "no address" : addresses) + ", " + (route.empty() ? "no default route" : route);
  }

  // Tarnwick's side: the final text of the message area and how many probes it took.
  std::string Outcome(const ServerSession& session) const {
    char took[32];
    std::snprintf(took, sizeof took, "%.1f", writeSeconds_);
    // The probe count comes from the session's host services, and the seconds from the last Write.
    return "\"" + session.dialog.message + "\" after " + std::to_string(session.host->probes()) +
           " probe(s), " + took + " s";
  }

  void Report(const std::string& client, const std::string& request, const std::string& outcome) {
    std::string line = "interop | " + client + " | " + request + " | " + outcome;
    // Newlines are flattened so the report stays one table row. RecordProperty also stores it in
    // the test's XML result.
    std::replace(line.begin(), line.end(), '\n', ' ');
    RecordProperty("interop", line);
    std::cout << line << "\n";
  }

  // Set by Write and read by Outcome; it stays 0 when no Write ran.
  double writeSeconds_ = 0;

 private:
  std::unique_ptr<NetnsPair> net_;
  std::unique_ptr<NamespaceEtc> etc_;
};

TEST_F(InteropTest, DhclientBecomesARowAndTakesAddressMaskAndRouter) {
  ScratchDir dir("interop");
  auto session = StartServer();
  ASSERT_TRUE(session);
  WireCapture wire(server(), serverLink(), dir / "wire.pcap");
  ASSERT_TRUE(wire.WaitListening(10s));

  // Retransmit every second or two, so the count grows within the test.
  const std::string conf = dir.Write("dhclient.conf", "initial-interval 1;\nbackoff-cutoff 2;\ntimeout 30;\n");
  // `exec` makes the spawned process dhclient itself. -1 tries once, -d stays in the foreground,
  // -v logs each DHCP message. The lease and pid files live in the scratch directory, away from
  // the host's.
  auto dhclient = client().Spawn("exec dhclient -4 -1 -v -d -cf " + conf + " -lf " + (dir / "leases") + " -pf " +
                                 (dir / "pid") + " " + clientLink());
  const std::string mac = ClientMac();

  const auto first = WaitForRequests(*session, mac, 1, dhclient);
  // Waiting for one more request than before shows the same row counting a retransmission. The
  // table must still have exactly one row, not a new one.
  const auto later = WaitForRequests(*session, mac, first.requestCount + 1, dhclient);
  ASSERT_EQ(session->table.size(), 1u);
  EXPECT_EQ(server::ClientCellText(session->table.at(0), server::kColumnMac), mac);
  EXPECT_GT(later.requestCount, first.requestCount);

  Write(*session, mac);
  EXPECT_EQ(session->dialog.message, server::kAssignedMessage);

  EXPECT_TRUE(ClientShows("ip -4 addr show dev " + clientLink() + " | grep -q 'inet 192.168.77.50/25 '", 5s))
      << ClientAddresses();
  EXPECT_TRUE(ClientShows("ip -4 route show default | grep -q '^default via 192.168.77.1 '", 5s))
      << ClientAddresses();
  EXPECT_NE(dhclient.Output().find("DHCPOFFER of 192.168.77.50 from 192.168.77.1"), std::string::npos)
      << dhclient.Output();
  EXPECT_NE(dhclient.Output().find("DHCPACK of 192.168.77.50 from 192.168.77.1"), std::string::npos)
      << dhclient.Output();

  wire.Stop();
  // dhclient's DISCOVER gets an OFFER and its REQUEST an ACK. The first reply must carry the xid
  // stored from the later request.
  ExpectDhcpRepliesOnWire(wire, {"2", "5"}, later.message.xid());
  Report(FirstLine("dhclient --version"), DescribeRequest(wire),
         Exchange(wire) + "; configured " + ClientConfiguration() + " | " + Outcome(*session));
}

TEST_F(InteropTest, DhcpcdInBootpModeAppliesMaskAndRouter) {
  ScratchDir dir("interop");
  auto session = StartServer();
  ASSERT_TRUE(session);
  WireCapture wire(server(), serverLink(), dir / "wire.pcap");
  ASSERT_TRUE(wire.WaitListening(10s));

  // Any lease left by an earlier run is removed before and after, so dhcpcd starts without a
  // remembered address.
  const std::string lease = "/var/lib/dhcpcd/" + clientLink() + ".lease";
  std::remove(lease.c_str());
  const std::string conf = dir.Write("dhcpcd.conf", "bootp\n");
  // --persistent: the address stays when dhcpcd exits; no hook scripts run.
  auto dhcpcd = client().Spawn("exec dhcpcd -4 -1 -B --persistent -t 30 -f " + conf + " -c /bin/true " + clientLink());
  const std::string mac = ClientMac();

  const auto request = WaitForRequests(*session, mac, 1, dhcpcd);
  // Everything from the vendor-area offset to the end of the stored message.
  const auto vend = request.message.bytes().subspan(wire::BootpMessage::kVend);
  EXPECT_TRUE(std::all_of(vend.begin(), vend.end(), [](std::uint8_t b) { return b == 0; }))
      << "dhcpcd in BOOTP mode sends a vendor area of zeros";

  Write(*session, mac);
  EXPECT_EQ(session->dialog.message, server::kAssignedMessage) << dhcpcd.Output();

  EXPECT_TRUE(ClientShows("ip -4 addr show dev " + clientLink() + " | grep -q 'inet 192.168.77.50/25 '", 5s))
      << ClientAddresses() << dhcpcd.Output();
  EXPECT_TRUE(ClientShows("ip -4 route show default | grep -q '^default via 192.168.77.1 '", 5s))
      << ClientAddresses() << dhcpcd.Output();

  wire.Stop();
  dhcpcd.Stop();
  std::remove(lease.c_str());
  // In BOOTP mode there is exactly one reply, checked field by field.
  ExpectReplyOnWire(wire, request.message.xid());
  Report(FirstLine("dhcpcd --version") + " with `bootp`", DescribeRequest(wire),
         "configured " + ClientConfiguration() + " | " + Outcome(*session));
}

TEST_F(InteropTest, BootpcPrintsWhatWasWritten) {
  ScratchDir dir("interop");
  auto session = StartServer();
  ASSERT_TRUE(session);
  WireCapture wire(server(), serverLink(), dir / "wire.pcap");
  ASSERT_TRUE(wire.WaitListening(10s));

  // bootpc only prints; its caller applies the values, as this one does.
  const std::string out = dir / "bootpc.out";
  const std::string link = clientLink();
  // The host route sends bootpc's broadcast out of this link. bootpc's output is saved, printed,
  // and its exit code kept. The output is then sourced as shell assignments, and the values are
  // applied with ip.
  auto bootpc = client().Spawn("ip route add 255.255.255.255/32 dev " + link + " && bootpc --dev " + link +
                               " --returniffail --timeoutwait 20 >" + out + "; rc=$?; cat " + out +
                               "; [ $rc = 0 ] || exit $rc; . " + out + " && ip addr add \"$IPADDR/$NETMASK\" dev " +
                               link + " && ip route add default via \"$GATEWAYS_1\"");
  const std::string mac = ClientMac();

  const auto request = WaitForRequests(*session, mac, 1, bootpc);
  Write(*session, mac);
  // bootpc exits once it has printed the reply, at most 10 s after Write.
  ASSERT_TRUE(bootpc.WaitExit(10s)) << bootpc.Output();
  EXPECT_EQ(bootpc.exitCode(), 0) << bootpc.Output();
  const std::string printed = bootpc.Output();
  EXPECT_NE(printed.find("IPADDR='192.168.77.50'"), std::string::npos) << printed;
  EXPECT_NE(printed.find("NETMASK='255.255.255.128'"), std::string::npos) << printed;
  EXPECT_NE(printed.find("GATEWAYS_1='192.168.77.1'"), std::string::npos) << printed;
  EXPECT_EQ(session->dialog.message, server::kAssignedMessage);

  wire.Stop();
  ExpectReplyOnWire(wire, request.message.xid());
  std::string values;
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) {
    // rfind with start position 0 is a starts-with test, keeping only the three assignment lines.
    if (line.rfind("IPADDR=", 0) == 0 || line.rfind("NETMASK=", 0) == 0 || line.rfind("GATEWAYS_1=", 0) == 0) {
      values += (values.empty() ? "" : " ") + line;
    }
  }
  Report("bootpc " + FirstLine("bootpc --help 2>&1 | grep -o 'V[0-9.]*'"), DescribeRequest(wire),
         "printed " + values + "; its caller applied them: " + ClientConfiguration() + " | " + Outcome(*session));
}

TEST_F(InteropTest, DeviceThatNeverTakesTheAddressFailsAfterFiveProbes) {
  ScratchDir dir("interop");
  auto session = StartServer();
  ASSERT_TRUE(session);

  // dhclient that hears the reply but configures nothing: its script only logs.
  const std::string log = dir / "lease.log";
  const std::string script = dir.Write(
      "log-only.sh",
      "#!/bin/sh\necho \"$reason ${new_ip_address:-} ${new_subnet_mask:-} ${new_routers:-}\" >>" + log + "\n", 0755);
  const std::string conf = dir.Write("dhclient.conf", "initial-interval 1;\nbackoff-cutoff 2;\ntimeout 30;\n");
  auto dhclient = client().Spawn("exec dhclient -4 -1 -v -d -cf " + conf + " -sf " + script + " -lf " +
                                 (dir / "leases") + " -pf " + (dir / "pid") + " " + clientLink());
  const std::string mac = ClientMac();

  WaitForRequests(*session, mac, 1, dhclient);
  Write(*session, mac);

  // The exchange's progress ("Checking IP." for as long as it takes), then the five probes.
  const std::vector<std::string> probes{"Checking IP..",    "Checking IP...", "Checking IP....",
                                        "Checking IP.....", "Checking IP.",
                                        "Assigning IP failed\nthe device took the address but does not answer ARP at "
                                        "it within 15 s"};
  const auto& messages = session->dialog.messages;
  // At least two leading plus six trailing messages are needed, so the two checks below never look
  // at the same element.
  ASSERT_GE(messages.size(), probes.size() + 2) << ::testing::PrintToString(messages);
  EXPECT_EQ(messages[0], "");
  EXPECT_EQ(messages[1], "Checking IP.");
  EXPECT_EQ(std::vector<std::string>(messages.end() - static_cast<std::ptrdiff_t>(probes.size()), messages.end()),
            probes);
  // A BOUND line with the address, mask and router shows the reply did arrive. The failure comes
  // only from the missing ARP answer.
  EXPECT_TRUE(ClientShows("grep -q '^BOUND 192.168.77.50 255.255.255.128 192.168.77.1$' " + log, 5s))
      << "the client did get the reply; " << dhclient.Output();
  // grep exits 1 when nothing matches: no link in the client namespace holds the address.
  EXPECT_EQ(client().Exec("ip -4 addr show | grep -q 192.168.77.50").exitCode, 1) << ClientAddresses();
  Report("dhclient whose script configures nothing", "as dhclient above",
         "script got: " + Trim(client().Exec("grep ^BOUND " + log).output) + "; link shows " + ClientConfiguration() +
             " | " + Outcome(*session));
}

TEST_F(InteropTest, DhcpcdInItsDefaultModeGoesThroughOfferRequestAck) {
  ScratchDir dir("interop");
  auto session = StartServer();
  ASSERT_TRUE(session);
  WireCapture wire(server(), serverLink(), dir / "wire.pcap");
  ASSERT_TRUE(wire.WaitListening(10s));

  const std::string lease = "/var/lib/dhcpcd/" + clientLink() + ".lease";
  std::remove(lease.c_str());
  // Without `bootp` in the config, dhcpcd runs full DHCP and asks for the mask and router.
  const std::string conf = dir.Write("dhcpcd.conf", "option subnet_mask, routers\n");
  auto dhcpcd = client().Spawn("exec dhcpcd -4 -1 -B --persistent -t 30 -f " + conf + " -c /bin/true " + clientLink());
  const std::string mac = ClientMac();

  const auto request = WaitForRequests(*session, mac, 1, dhcpcd);
  Write(*session, mac);
  EXPECT_EQ(session->dialog.message, server::kAssignedMessage) << dhcpcd.Output();
  EXPECT_TRUE(ClientShows("ip -4 addr show dev " + clientLink() + " | grep -q 'inet 192.168.77.50/25 '", 5s))
      << ClientAddresses() << dhcpcd.Output();
  EXPECT_TRUE(ClientShows("ip -4 route show default | grep -q '^default via 192.168.77.1 '", 5s))
      << ClientAddresses() << dhcpcd.Output();

  wire.Stop();
  dhcpcd.Stop();
  std::remove(lease.c_str());
  ExpectDhcpRepliesOnWire(wire, {"2", "5"}, request.message.xid());
  // The client's last request must be a REQUEST (type 3), the one the ACK answers.
  EXPECT_EQ(RequestTypes(wire).substr(RequestTypes(wire).size() - 1), "3") << RequestTypes(wire);
  Report(FirstLine("dhcpcd --version") + ", default mode", DescribeRequest(wire),
         Exchange(wire) + "; configured " + ClientConfiguration() + " | " + Outcome(*session));
}

// busybox udhcpc with a script that applies what it is handed and logs it.
class UdhcpcTest : public InteropTest {
 protected:
  // Each script call logs two lines: the values and the DNS data. On bound or renew it also
  // applies the address and every router. -t 60 sends up to 60 discovers, 2 s apart (-T), waiting
  // 2 s after a failed round (-A).
  BackgroundProcess StartUdhcpc(const ScratchDir& dir, const std::string& extra = "") {
    log_ = dir / "udhcpc.log";
    const std::string script = dir.Write(
        "udhcpc.sh",
        "#!/bin/sh\n"
        "echo \"$1 ${ip:-} ${subnet:-} ${router:-} ${serverid:-} ${lease:-}\" >>" + log_ + "\n"
        "echo \"$1 dns=${dns:-} domain=${domain:-}\" >>" + log_ + "\n"
        "case $1 in bound|renew)\n"
        "  ip addr add \"$ip/$subnet\" dev \"$interface\"\n"
        "  for r in $router; do ip route add default via \"$r\" dev \"$interface\"; done ;;\n"
        "esac\n",
        0755);
    // `extra` lets a test add flags such as -a.
    return client().Spawn("exec udhcpc -f -i " + clientLink() + " -t 60 -T 2 -A 2 " + extra + " -s " + script);
  }
  std::string Log() const { return client().Exec("cat " + ShellQuote(log_)).output; }

  // Set by StartUdhcpc, read by Log and the tests' grep checks.
  std::string log_;
};

TEST_F(UdhcpcTest, UdhcpcBindsAndHoldsAddressMaskAndRouter) {
  if (RunCommand("command -v udhcpc").exitCode != 0) GTEST_SKIP() << "udhcpc is not installed (scripts/install-deps)";
  ScratchDir dir("interop");
  auto session = StartServer();
  ASSERT_TRUE(session);
  WireCapture wire(server(), serverLink(), dir / "wire.pcap");
  ASSERT_TRUE(wire.WaitListening(10s));

  auto udhcpc = StartUdhcpc(dir);
  const std::string mac = ClientMac();
  const auto request = WaitForRequests(*session, mac, 1, udhcpc);
  Write(*session, mac);
  EXPECT_EQ(session->dialog.message, server::kAssignedMessage) << udhcpc.Output();

  // Fields in order: ip, subnet, router, server id, lease. The lease 4294967295 is the infinite
  // lease.
  EXPECT_TRUE(ClientShows("grep -q '^bound 192.168.77.50 255.255.255.128 192.168.77.1 192.168.77.1 4294967295$' " +
                              ShellQuote(log_),
                          5s))
      << Log() << udhcpc.Output();
  EXPECT_TRUE(ClientShows("ip -4 addr show dev " + clientLink() + " | grep -q 'inet 192.168.77.50/25 '", 5s))
      << ClientAddresses();
  EXPECT_TRUE(ClientShows("ip -4 route show default | grep -q '^default via 192.168.77.1 '", 5s))
      << ClientAddresses();
  // udhcpc still running after binding means it holds the lease instead of exiting.
  EXPECT_TRUE(udhcpc.running()) << "udhcpc holds the lease: " << udhcpc.Output();

  wire.Stop();
  ExpectDhcpRepliesOnWire(wire, {"2", "5"}, request.message.xid());
  Report(FirstLine("udhcpc --help 2>&1 | cut -d' ' -f1-2"), DescribeRequest(wire),
         Exchange(wire) + "; script got `" + Trim(client().Exec("grep '^bound [0-9]' " + ShellQuote(log_)).output) +
             "`; configured " + ClientConfiguration() + " | " + Outcome(*session));
}

// Write's DNS servers and domain name reach udhcpc's script as $dns and
// $domain, from the OFFER and the ACK on the wire.
TEST_F(UdhcpcTest, UdhcpcsScriptGetsTheDnsServersAndDomainName) {
  if (RunCommand("command -v udhcpc").exitCode != 0) GTEST_SKIP() << "udhcpc is not installed (scripts/install-deps)";
  ScratchDir dir("interop");
  auto session = StartServer();
  ASSERT_TRUE(session);
  // Set before any request arrives, so the OFFER and the ACK both carry these two servers and the
  // domain, whatever the MAC.
  session->assignment.SetNameServiceSource([](const MacAddress&) {
    return wire::NameService{{net::Ipv4Address(192, 168, 77, 2), net::Ipv4Address(10, 0, 0, 53)}, "plant.example"};
  });
  WireCapture wire(server(), serverLink(), dir / "wire.pcap");
  ASSERT_TRUE(wire.WaitListening(10s));

  auto udhcpc = StartUdhcpc(dir);
  const std::string mac = ClientMac();
  WaitForRequests(*session, mac, 1, udhcpc);
  Write(*session, mac);
  EXPECT_EQ(session->dialog.message, server::kAssignedMessage) << udhcpc.Output();
  EXPECT_TRUE(ClientShows("grep -q '^bound dns=192.168.77.2 10.0.0.53 domain=plant.example$' " + ShellQuote(log_), 5s))
      << Log() << udhcpc.Output();

  wire.Stop();
  const auto replies = wire.Decode(kReplyFilter, {"dhcp.option.dhcp", "dhcp.option.domain_name_server",
                                                  "dhcp.option.domain_name"});
  // OFFER and ACK. tshark joins the two server addresses with a comma.
  ASSERT_EQ(replies.size(), 2u);
  for (const auto& r : replies) {
    EXPECT_EQ(r[1], "192.168.77.2,10.0.0.53") << "DHCP message type " << r[0];
    EXPECT_EQ(r[2], "plant.example") << "DHCP message type " << r[0];
  }
  Report("udhcpc with DNS servers and a domain name", "as udhcpc above",
         "script got `" + Trim(client().Exec("grep '^bound dns' " + ShellQuote(log_)).output) + "` | " +
             Outcome(*session));
}

TEST_F(UdhcpcTest, ClientThatFindsTheAddressInUseDeclinesAndWriteFails) {
  if (RunCommand("command -v udhcpc").exitCode != 0) GTEST_SKIP() << "udhcpc is not installed (scripts/install-deps)";
  ScratchDir dir("interop");
  auto session = StartServer();
  ASSERT_TRUE(session);
  // Another holder of the address on the segment: the server's own port answers ARP for it.
  server().AddAddress(serverLink(), "192.168.77.50/24");
  WireCapture wire(server(), serverLink(), dir / "wire.pcap");
  ASSERT_TRUE(wire.WaitListening(10s));

  // -a makes udhcpc ARP for the offered address first. The server port answers for it, so udhcpc
  // sends a DECLINE.
  auto udhcpc = StartUdhcpc(dir, "-a");  // checks the address with ARP before taking it
  const std::string mac = ClientMac();
  WaitForRequests(*session, mac, 1, udhcpc);
  Write(*session, mac);
  // It says why, and ends with the probe under way instead of after five.
  EXPECT_EQ(session->dialog.message,
            std::string(server::kAssignFailedMessage) + "\nthe device declined the address (another device answers for it)")
      << udhcpc.Output();

  EXPECT_EQ(client().Exec("ip -4 addr show dev " + clientLink() + " | grep -q 192.168.77.50").exitCode, 1)
      << ClientAddresses();

  wire.Stop();
  // The client declines after the ACK, while the probes run, and starts over.
  EXPECT_NE(Exchange(wire).find("DISCOVER, OFFER, REQUEST, ACK, DECLINE"), std::string::npos) << Exchange(wire);
  Report("udhcpc -a, the address held by another host", "as udhcpc above",
         Exchange(wire).substr(0, Exchange(wire).find("DECLINE") + 7) + ", then DISCOVER again; took no address | " +
             Outcome(*session));
}

TEST_F(InteropTest, DhclientRebootingWithAnOldAddressIsRefusedThenTakesTheNewOne) {
  ScratchDir dir("interop");
  auto session = StartServer();
  ASSERT_TRUE(session);
  WireCapture wire(server(), serverLink(), dir / "wire.pcap");
  ASSERT_TRUE(wire.WaitListening(10s));

  // A lease from before: dhclient starts in INIT-REBOOT and asks for 192.168.77.99 with a REQUEST.
  const std::string leases = dir.Write("leases", "lease {\n  interface \"" + clientLink() +
                                                     "\";\n  fixed-address 192.168.77.99;\n"
                                                     "  option subnet-mask 255.255.255.0;\n"
                                                     "  option dhcp-server-identifier 192.168.77.1;\n"
                                                     "  renew 4 2037/01/01 00:00:00;\n"
                                                     "  rebind 4 2037/01/01 00:00:00;\n"
                                                     "  expire 4 2037/01/01 00:00:00;\n}\n");
  const std::string conf = dir.Write("dhclient.conf", "initial-interval 1;\nbackoff-cutoff 2;\ntimeout 30;\nreboot 30;\n");
  auto dhclient = client().Spawn("exec dhclient -4 -1 -v -d -cf " + conf + " -lf " + leases + " -pf " +
                                 (dir / "pid") + " " + clientLink());
  const std::string mac = ClientMac();

  const auto request = WaitForRequests(*session, mac, 1, dhclient);
  // The first stored request is already a REQUEST, not a DISCOVER.
  ASSERT_EQ(wire::ReadDhcpOptions(request.message.bytes()).messageType, wire::DhcpType::kRequest)
      << dhclient.Output();
  Write(*session, mac);
  EXPECT_EQ(session->dialog.message, server::kAssignedMessage) << dhclient.Output();
  EXPECT_NE(dhclient.Output().find("DHCPNAK from 192.168.77.1"), std::string::npos) << dhclient.Output();
  EXPECT_TRUE(ClientShows("ip -4 addr show dev " + clientLink() + " | grep -q 'inet 192.168.77.50/25 '", 5s))
      << ClientAddresses() << dhclient.Output();

  wire.Stop();
  // The REQUEST for the old address gets a NAK, then the new DISCOVER gets an OFFER and the ACK.
  // The first xid is the REQUEST's.
  ExpectDhcpRepliesOnWire(wire, {"6", "2", "5"}, request.message.xid());
  Report("dhclient rebooting with a lease of 192.168.77.99", "REQUEST for 192.168.77.99 (INIT-REBOOT)",
         Exchange(wire) + "; configured " + ClientConfiguration() + " | " + Outcome(*session));
}

TEST_F(InteropTest, PortHeldByDnsmasqEndsWithTheOtherServerMessage) {
  ScratchDir dir("interop");
  // --port=0 turns off dnsmasq's DNS side, leaving only its DHCP listener on port 67.
  auto dnsmasq = server().Spawn(
      "exec dnsmasq --no-daemon --conf-file=/dev/null --port=0 --no-resolv --no-hosts --user=root --pid-file=" +
      (dir / "pid") + " --dhcp-leasefile=" + (dir / "leases") + " --dhcp-range=192.168.77.100,192.168.77.120,1h");
  // ss lists listening UDP sockets with source port 67. grep -q . succeeds on any line, so the
  // loop waits until dnsmasq has bound.
  ASSERT_TRUE(PollUntil([&] { return server().Exec("ss -Hlun 'sport = :67' | grep -q .").exitCode == 0; }, 10s, 50ms))
      << "dnsmasq did not take port 67: " << dnsmasq.Output();

  auto session = StartServer();
  ASSERT_TRUE(session);
  // The box's own text, then who holds the port.
  ASSERT_EQ(session->dialog.boxes,
            std::vector<std::string>{std::string(server::kSocketErrorMessage) +
                                     "\nPort 67 on 192.168.77.1 is held by dnsmasq (process " +
                                     std::to_string(dnsmasq.pid()) + ")"});
  EXPECT_EQ(session->dialog.endCount, 1);
  // A further tick must not add a second box once the dialog has ended.
  server().Run([&] { session->Tick(); });
  EXPECT_EQ(session->dialog.boxes.size(), 1u);
  Report(FirstLine("dnsmasq --version | cut -d' ' -f1-3") + " holding 0.0.0.0:67", "-",
         "box \"" + session->dialog.boxes.front() + "\", dialog ended " + std::to_string(session->dialog.endCount) +
             " time(s)");
}

TEST_F(InteropTest, MissingBindRightNamesTheRightInstead) {
  std::unique_ptr<ServerSession> session;
  server().Run([&] {
    // Runs on the thread that builds and starts the session, so that session lacks the right to
    // bind port 67.
    ASSERT_TRUE(DropBindRightOfThisThread());
    session = std::make_unique<ServerSession>();
    EXPECT_TRUE(session->Start(serverLink()));
  });
  ASSERT_TRUE(session);
  // Start is expected to return true all the same; the refusal shows as the single rights box, and
  // the dialog ends once.
  ASSERT_EQ(session->dialog.boxes, std::vector<std::string>{server::kSocketRightsMessage});
  EXPECT_EQ(session->dialog.endCount, 1);
  Report("(none) Tarnwick without cap_net_bind_service", "-",
         "box \"" + session->dialog.boxes.front() + "\", dialog ended " + std::to_string(session->dialog.endCount) +
             " time(s)");
}

// --- delivery as RFC 2131 4.1 says, seen by a scripted client

// A UDP socket in the namespace it is made in, bound to `address`:`port`.
class PlainSocket {
 public:
  // A failed socket or bind is reported through EXPECT, but the object is still built, so later
  // sends fail visibly too.
  PlainSocket(const std::string& address, std::uint16_t port) : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0) << address << ":" << port;
  }
  ~PlainSocket() { close(fd_); }
  void EnableBroadcast() const {
    const int on = 1;
    EXPECT_EQ(setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on), 0);
  }
  PlainSocket(const PlainSocket&) = delete;
  PlainSocket& operator=(const PlainSocket&) = delete;

  void SendTo(const std::vector<std::uint8_t>& bytes, const std::string& address, std::uint16_t port) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    EXPECT_EQ(sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(bytes.size()));
  }
  // One datagram within `timeout`, or nothing.
  std::vector<std::uint8_t> Receive(std::chrono::milliseconds timeout) const {
    pollfd p{fd_, POLLIN, 0};
    // poll returns 1 only when the socket is readable. A timeout or error gives an empty vector,
    // which callers treat as no datagram.
    if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return {};
    std::vector<std::uint8_t> buffer(1500);
    const ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
    // A recv error also gives an empty buffer. A datagram longer than 1500 bytes would be cut to
    // 1500.
    buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return buffer;
  }

 private:
  int fd_;
};

// A DHCP request from `mac`: ciaddr, giaddr and options as given, 300 bytes at least.
std::vector<std::uint8_t> DhcpRequest(const MacAddress& mac, std::uint8_t type, const std::string& ciaddr,
                                      const std::string& giaddr, std::vector<std::uint8_t> options) {
  // Option 53 (message type, length 1) always comes first, then the caller's options, then the end
  // option.
  std::vector<std::uint8_t> all{53, 1, type};
  all.insert(all.end(), options.begin(), options.end());
  all.push_back(BootpFrame::kEndOption);
  // The xid ends in the message type, so each kind is told apart on the wire, e.g. 0x5e000003 for
  // a REQUEST. value() throws on address text that does not parse.
  return BootpFrame{.xid = 0x5e000000u | type,
                    .ciaddr = net::ParseIpv4(ciaddr).value(),
                    .giaddr = net::ParseIpv4(giaddr).value(),
                    .chaddr = mac,
                    .options = all}
      .Bytes();
}

// Walks code/length/value triples from the first option. Pad bytes (0) are skipped and 255 stops
// the walk. A value running past the buffer is clipped, and a repeated code keeps only its last
// value.
std::map<int, std::vector<std::uint8_t>> ReplyOptions(const std::vector<std::uint8_t>& reply) {
  std::map<int, std::vector<std::uint8_t>> found;
  // `at + 1 < size` makes sure the length byte exists before it is read.
  for (std::size_t at = wire::BootpMessage::kVendOptions; at + 1 < reply.size() && reply[at] != 255;) {
    if (reply[at] == 0) {
      ++at;
      continue;
    }
    found[reply[at]].assign(reply.begin() + static_cast<std::ptrdiff_t>(at + 2),
                            reply.begin() + static_cast<std::ptrdiff_t>(std::min(reply.size(), at + 2 + reply[at + 1])));
    at += 2 + std::size_t{reply[at + 1]};
  }
  return found;
}

TEST_F(InteropTest, RelayedAndRenewingRequestsAreAnsweredWhereRfc2131Says) {
  MacAddress mac{};
  ASSERT_TRUE(wire::ParseMac(ClientMac(), mac));
  // The client namespace plays a relay (192.168.77.9, port 67) and a device
  // that already holds its planned address (192.168.77.50, port 68).
  client().AddAddress(clientLink(), "192.168.77.9/24");
  client().AddAddress(clientLink(), "192.168.77.50/24");

  std::unique_ptr<net::HostServices> host;
  std::unique_ptr<net::UdpSocket> serverSocket;
  std::unique_ptr<server::ArpProbePool> pool;
  std::unique_ptr<server::Commissioner> answers;
  // Builds the answering pieces directly, without a ServerSession. The plan entry has no gateway,
  // so no router option should appear.
  server().Run([&] {
    host = net::CreatePlatformHostServices();
    auto created = host->CreateUdpSocket();
    ASSERT_TRUE(created.ok());
    serverSocket = std::move(created.value);
    ASSERT_TRUE(serverSocket->Bind(net::Ipv4Address(192, 168, 77, 1), wire::kServerPort).ok());
    ASSERT_TRUE(serverSocket->EnableBroadcast().ok());
    pool = std::make_unique<server::ArpProbePool>(*host);
    answers = std::make_unique<server::Commissioner>(
        std::vector<plan::PlanEntry>{{mac, net::Ipv4Address(192, 168, 77, 50), net::Ipv4Address(255, 255, 255, 0),
                                       std::nullopt, "pump-07"}},
        net::Ipv4Address(192, 168, 77, 1), *pool, std::chrono::steady_clock::now);
  });
  ASSERT_TRUE(answers);
  // The server reads one request and answers it, as its tick does.
  auto serve = [&] {
    server().Run([&] {
      const auto readable = serverSocket->WaitReadable(std::chrono::microseconds(3000000));
      ASSERT_TRUE(readable.ok() && readable.value) << "no request reached the server";
      std::vector<std::uint8_t> buffer(1500);
      const auto got = serverSocket->Receive(buffer);
      ASSERT_TRUE(got.ok());
      buffer.resize(got.value.size);
      EXPECT_EQ(answers->HandleRequest(buffer, *serverSocket, got.value.arrival), server::RequestOutcome::kAnswered);
    });
  };
  // Client identifier option 61, length 7: hardware type 1 followed by the six MAC bytes.
  const std::vector<std::uint8_t> clientId{61, 7, 1, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]};

  std::vector<std::uint8_t> offer;
  std::unique_ptr<PlainSocket> relay;
  client().Run([&] {
    relay = std::make_unique<PlainSocket>("192.168.77.9", 67);
    relay->SendTo(DhcpRequest(mac, 1, "0.0.0.0", "192.168.77.9", clientId), "192.168.77.1", 67);
  });
  serve();
  client().Run([&] { offer = relay->Receive(3000ms); });
  ASSERT_FALSE(offer.empty()) << "the relayed DISCOVER was not answered at giaddr:67";
  const auto offered = ReplyOptions(offer);
  EXPECT_EQ(offered.at(53), std::vector<std::uint8_t>{2});
  const std::vector<std::uint8_t> infinite{0xff, 0xff, 0xff, 0xff};
  // Options 51, 58 and 59 (lease, renewal and rebinding times) are all 0xffffffff, the infinite
  // lease.
  for (int code : {51, 58, 59}) EXPECT_EQ(offered.at(code), infinite) << "option " << code;
  EXPECT_EQ(offered.at(12), (std::vector<std::uint8_t>{'p', 'u', 'm', 'p', '-', '0', '7'}));
  // The identifier comes back without its code and length bytes.
  EXPECT_EQ(offered.at(61), std::vector<std::uint8_t>(clientId.begin() + 2, clientId.end()));
  EXPECT_FALSE(offered.contains(3)) << "a router without a gateway";

  std::vector<std::uint8_t> ack;
  std::unique_ptr<PlainSocket> device;
  client().Run([&] {
    device = std::make_unique<PlainSocket>("192.168.77.50", 68);
    // ciaddr is set and there is no server-identifier option, so the REQUEST is a renewal, and the
    // ACK is expected unicast at ciaddr:68.
    device->SendTo(DhcpRequest(mac, 3, "192.168.77.50", "0.0.0.0", {}), "192.168.77.1", 67);  // RENEWING
  });
  serve();
  client().Run([&] { ack = device->Receive(3000ms); });
  ASSERT_FALSE(ack.empty()) << "the RENEWING REQUEST was not acknowledged to ciaddr:68";
  const auto acked = ReplyOptions(ack);
  EXPECT_EQ(acked.at(53), std::vector<std::uint8_t>{5});
  for (int code : {51, 58, 59}) EXPECT_EQ(acked.at(code), infinite) << "option " << code;
  EXPECT_FALSE(acked.contains(3));

  // Torn down in reverse order of construction: the commissioner holds the pool, and the pool
  // holds the host services.
  server().Run([&] {
    answers.reset();
    pool.reset();
    serverSocket.reset();
    host.reset();
  });
  client().Run([&] {
    relay.reset();
    device.reset();
  });
}

// A planned MAC's broadcast DISCOVER from 0.0.0.0 that names a far relay
// (giaddr 10.99.0.9) and a far address of its own (ciaddr 10.99.0.8), with the
// largest reply allowed (option 57 = 65535) and a long client identifier: the
// server has a default route, yet every reply is a broadcast on the segment
// and nothing leaves toward 10.99.0.0/16.
TEST(SegmentTest, RepliesNeverLeaveTheSegmentOnARequestsWordAlone) {
  if (!IsRoot()) GTEST_SKIP() << kNeedsRootMessage;
  // Three namespaces: the server bridges the gateway's veth and the device's veth on br0.
  NetNamespace server("srv"), gateway("gw"), device("dev");
  VethLink toGateway(server, gateway), toDevice(server, device);
  server.Ip("link add name br0 type bridge stp_state 0 forward_delay 0");
  server.Ip("link set dev " + toGateway.nameA + " master br0");
  server.Ip("link set dev " + toDevice.nameA + " master br0");
  server.AddAddress("br0", "192.168.77.1/24");
  server.SetUp("br0");
  server.Ip("route add default via 192.168.77.254");
  gateway.AddAddress(toGateway.nameB, "192.168.77.254/24");  // answers ARP: a leak would reach the wire
  device.Ip("route add 255.255.255.255/32 dev " + toDevice.nameB);
  MacAddress mac{};
  ASSERT_TRUE(wire::ParseMac(Trim(device.Exec("cat /sys/class/net/" + toDevice.nameB + "/address").output), mac));

  ScratchDir dir("interop");
  WireCapture wire(server, "br0", dir / "wire.pcap");
  ASSERT_TRUE(wire.WaitListening(10s));
  std::unique_ptr<net::HostServices> host;
  std::unique_ptr<net::UdpSocket> serverSocket;
  std::unique_ptr<server::ArpProbePool> pool;
  std::unique_ptr<server::Commissioner> answers;
  server.Run([&] {
    host = net::CreatePlatformHostServices();
    auto created = host->CreateUdpSocket();
    ASSERT_TRUE(created.ok());
    serverSocket = std::move(created.value);
    ASSERT_TRUE(serverSocket->Bind(net::Ipv4Address(192, 168, 77, 1), wire::kServerPort).ok());
    ASSERT_TRUE(serverSocket->EnableBroadcast().ok());
    pool = std::make_unique<server::ArpProbePool>(*host);
    answers = std::make_unique<server::Commissioner>(
        std::vector<plan::PlanEntry>{{mac, net::Ipv4Address(192, 168, 77, 50), net::Ipv4Address(255, 255, 255, 0),
                                       net::Ipv4Address(192, 168, 77, 1), "pump-07"}},
        net::Ipv4Address(192, 168, 77, 1), *pool, std::chrono::steady_clock::now);
  });
  ASSERT_TRUE(answers);

  // Option 61 with length 255: type 1 then 254 bytes of 0x41. The resize brings the 3 given bytes
  // up to 257 in all.
  std::vector<std::uint8_t> clientId{61, 255, 1};
  clientId.resize(2 + 255, 0x41);
  // Option 57 (maximum message size) at 65535, the largest the two bytes allow.
  std::vector<std::uint8_t> options{57, 2, 0xff, 0xff};
  options.insert(options.end(), clientId.begin(), clientId.end());
  // The REQUEST names the server (option 54) and the planned address (option 50). The INFORM
  // carries the far ciaddr without a relay.
  const std::vector<std::vector<std::uint8_t>> requests{
      DhcpRequest(mac, 1, "10.99.0.8", "10.99.0.9", options),  // DISCOVER
      DhcpRequest(mac, 3, "10.99.0.8", "10.99.0.9",
                  {54, 4, 192, 168, 77, 1, 50, 4, 192, 168, 77, 50, 57, 2, 0xff, 0xff}),  // REQUEST
      DhcpRequest(mac, 8, "10.99.0.8", "0.0.0.0", {}),                                    // INFORM
  };
  std::unique_ptr<PlainSocket> client;
  device.Run([&] {
    client = std::make_unique<PlainSocket>("0.0.0.0", 68);
    client->EnableBroadcast();
  });
  int replies = 0;
  for (const auto& request : requests) {
    device.Run([&] { client->SendTo(request, "255.255.255.255", 67); });
    server.Run([&] {
      const auto readable = serverSocket->WaitReadable(std::chrono::microseconds(3000000));
      ASSERT_TRUE(readable.ok() && readable.value) << "no request reached the server";
      std::vector<std::uint8_t> buffer(1500);
      const auto got = serverSocket->Receive(buffer);
      ASSERT_TRUE(got.ok());
      EXPECT_EQ(got.value.arrival.source, net::Ipv4Address()) << "sent from 0.0.0.0";
      EXPECT_TRUE(got.value.arrival.broadcast);
      buffer.resize(got.value.size);
      // The bool converts to 1 for each request answered.
      replies += answers->HandleRequest(buffer, *serverSocket, got.value.arrival) == server::RequestOutcome::kAnswered;
    });
  }
  device.Run([&] {
    // One reply is expected at the device for each request the server answered.
    for (int i = 0; i < replies; ++i) EXPECT_FALSE(client->Receive(3000ms).empty()) << "reply " << i;
  });
  wire.Stop();
  server.Run([&] {
    answers.reset();
    pool.reset();
    serverSocket.reset();
    host.reset();
  });
  device.Run([&] { client.reset(); });

  EXPECT_EQ(replies, 3) << "OFFER, ACK and the ACK to the INFORM, each on the segment";
  const auto sent = wire.Decode("udp.srcport == 67", {"ip.dst", "udp.dstport"});
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(replies));
  for (const auto& row : sent) EXPECT_EQ(row, (std::vector<std::string>{"255.255.255.255", "68"}));
  EXPECT_TRUE(wire.Decode("ip.dst == 10.99.0.0/16", {"ip.dst"}).empty()) << "a reply left the segment";
}

// How long a listed device waits for its answer while a Write runs: the
// Write's ARP check (five 3-s probes of an address nobody takes) holds the
// tick off, and its wait serves the automatic answers instead. Prints the
// figures for docs/performance.md; checks only that every request is answered.
TEST_F(InteropTest, ListedDeviceIsAnsweredWhileAWriteChecksItsAddress) {
  const MacAddress written{0x02, 0, 0, 0, 0, 0x77};
  const MacAddress listed{0x02, 0, 0, 0, 0, 0x88};
  client().AddAddress(clientLink(), "192.168.77.9/24");
  std::unique_ptr<ServerSession> session = StartServer();
  std::unique_ptr<server::ArpProbePool> pool;
  std::unique_ptr<server::Commissioner> answers;
  server().Run([&] {
    pool = std::make_unique<server::ArpProbePool>(*session->host);
    answers = std::make_unique<server::Commissioner>(
        std::vector<plan::PlanEntry>{{listed, net::Ipv4Address(192, 168, 77, 61), net::Ipv4Address(255, 255, 255, 0),
                                       std::nullopt, "listed"}},
        net::Ipv4Address(192, 168, 77, 1), *pool, std::chrono::steady_clock::now);
    // The listener's tap hands every request it reads to this second commissioner, which knows
    // only the listed MAC. It is reset before `answers` goes away.
    session->listener.SetRequestTap([&](const wire::BootRequest& request, net::UdpSocket& socket) {
      answers->HandleRequest(request, socket);
    });
  });

  // The written device asks once (a BOOTP client), then never takes its address.
  std::unique_ptr<PlainSocket> device;
  client().Run([&] {
    device = std::make_unique<PlainSocket>("0.0.0.0", 68);
    // A bare BOOTP request with no options and xid 0. It makes the written MAC's row appear.
    device->SendTo(BootpFrame{.xid = 0, .chaddr = written, .options = std::nullopt}.Bytes(), "192.168.77.1", 67);
  });
  bool listedRow = false;
  server().Run([&] { listedRow = session->TickUntil([&] { return session->table.FindClient(written) != nullptr; }, 3s); });
  ASSERT_TRUE(listedRow);

  std::atomic<bool> writing{true};
  // The Write runs on its own thread in the server namespace. When it returns it clears `writing`,
  // which stops the client loop.
  std::thread write([&] {
    server().Run([&] { session->Write(wire::FormatMac(written), "192.168.77.50", "255.255.255.0", kGateway); });
    writing = false;
  });
  std::vector<double> waits;  // ms
  int unanswered = 0;
  client().Run([&] {
    for (std::uint8_t n = 1; writing && n < 200; ++n) {
      auto discover = DhcpRequest(listed, 1, "0.0.0.0", "0.0.0.0", {});
      // xid occupies bytes 4..7, so byte 5 makes each DISCOVER's xid unique.
      discover[5] = n;  // xid
      const auto sent = std::chrono::steady_clock::now();
      device->SendTo(discover, "192.168.77.1", 67);
      bool answered = false;
      while (!answered) {
        const auto reply = device->Receive(2000ms);
        if (reply.empty()) break;
        // A reply counts only if it echoes this xid byte and carries the listed MAC at the chaddr
        // offset 28. A late reply to an earlier DISCOVER is read and skipped. Two seconds of
        // silence end the wait.
        answered = reply.size() > 28 && reply[5] == n && std::equal(listed.begin(), listed.end(), reply.begin() + 28);
      }
      if (!answered) {
        ++unanswered;
        continue;
      }
      waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
      std::this_thread::sleep_for(250ms);
    }
  });
  write.join();
  // The expected message is the failure after the five 3-s probes find nobody at 192.168.77.50.
  EXPECT_EQ(session->dialog.message,
            "Assigning IP failed\nthe device does not answer ARP at the address within 15 s")
      << "nobody takes 192.168.77.50";
  EXPECT_EQ(unanswered, 0);
  ASSERT_FALSE(waits.empty());
  // Sorted so the middle element is the median and the last one the maximum.
  std::sort(waits.begin(), waits.end());
  std::printf("answers during a Write: %zu, median %.1f ms, max %.1f ms\n", waits.size(), waits[waits.size() / 2],
              waits.back());
  server().Run([&] {
    // The tap is cleared before the commissioner it refers to is destroyed.
    session->listener.SetRequestTap(nullptr);
    answers.reset();
    pool.reset();
    session.reset();
  });
  client().Run([&] { device.reset(); });
}

}  // namespace
}  // namespace tarnwick::testing
