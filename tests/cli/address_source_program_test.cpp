// `tarnwick-cli address-source` against OpENer, an EtherNet/IP device stack,
// in network namespaces (root only; OpENer from scripts/build-opener): it
// reads the source, sets each one, and the device holds what was set, read
// by this test with its own bytes. Beside it, an address where nothing
// listens and a TCP listener that speaks something else.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/netns.h"
#include "support/poll.h"
#include "support/scratch_dir.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;

const std::string kProgram = TARNWICK_CLI_PROGRAM;
constexpr const char* kHostIp = "192.168.79.1";
constexpr const char* kDeviceIp = "192.168.79.10";

std::string OpenerProgram() {
  const char* given = std::getenv("TARNWICK_OPENER");
  return given && *given ? given : TARNWICK_OPENER_DEFAULT;
}

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
  std::chrono::steady_clock::duration took{};
};

// Reads the configuration control (0xF5/1/3) with bytes written here by
// hand, so that what the device holds is never taken from the code under
// test. None when the device did not answer as expected.
std::optional<std::uint32_t> ReadControlDirectly(const NetNamespace& ns, const char* ip) {
  std::optional<std::uint32_t> value;
  ns.Run([&] {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const timeval wait{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(44818);
    inet_pton(AF_INET, ip, &to.sin_addr);
    const auto exchange = [fd](const std::vector<std::uint8_t>& request, std::size_t replySize) {
      std::vector<std::uint8_t> reply(replySize);
      if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return reply;
      std::size_t got = 0;
      while (got < replySize) {
        const ssize_t n = recv(fd, reply.data() + got, replySize - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      reply.resize(got);
      return reply;
    };
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
      // RegisterSession: command 0x65, 4 bytes, sender context "testread", protocol version 1.
      const auto registered = exchange({0x65, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 't', 'e', 's', 't', 'r', 'e', 'a', 'd',
                                        0, 0, 0, 0, 1, 0, 0, 0},
                                       28);
      if (registered.size() == 28 && registered[0] == 0x65 && registered[8] == 0) {
        // SendRRData, 24 bytes: null address item, unconnected data item of 8 bytes:
        // Get_Attribute_Single, path 20 F5 24 01 30 03.
        std::vector<std::uint8_t> get{0x6f, 0, 0x18, 0};
        get.insert(get.end(), registered.begin() + 4, registered.begin() + 8);  // session handle
        for (const std::uint8_t b : std::initializer_list<std::uint8_t>{0, 0, 0, 0, 't', 'e', 's', 't', 'g', 'e', 't', '!', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     2, 0, 0, 0, 0, 0, 0xb2, 0, 8, 0, 0x0e, 3, 0x20, 0xf5, 0x24, 1, 0x30, 3}) {
          get.push_back(b);
        }
        const auto got = exchange(get, 48);
        // Reply service 0x8e at 40, general status at 42, the DWORD at 44.
        if (got.size() == 48 && got[40] == 0x8e && got[42] == 0) {
          value = std::uint32_t{got[44]} | (std::uint32_t{got[45]} << 8) | (std::uint32_t{got[46]} << 16) |
                  (std::uint32_t{got[47]} << 24);
        }
      }
    }
    close(fd);
  });
  return value;
}

// A TCP listener on port 44818 that is no EtherNet/IP device: it answers
// every connection with `answer` (nothing: it stays silent) and keeps it open
// until the peer closes.
class OtherListener {
 public:
  OtherListener(const NetNamespace& ns, std::string answer) : answer_(std::move(answer)) {
    ns.Run([&] {
      fd_ = socket(AF_INET, SOCK_STREAM, 0);
      const int on = 1;
      setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_port = htons(44818);
      ASSERT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0) << std::strerror(errno);
      ASSERT_EQ(listen(fd_, 4), 0);
    });
    thread_ = std::thread([this] { Serve(); });
  }
  ~OtherListener() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int connections() const { return connections_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int peer = accept(fd_, nullptr, nullptr);
      if (peer < 0) continue;
      ++connections_;
      if (!answer_.empty()) send(peer, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      // Until the client gives up: whatever it sends is read and left unanswered.
      char sink[256];
      for (pollfd q{peer, POLLIN, 0}; !stop_;) {
        if (poll(&q, 1, 50) > 0 && recv(peer, sink, sizeof sink, 0) <= 0) break;
      }
      close(peer);
    }
  }

  std::string answer_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

class AddressSourceNetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!IsRoot()) GTEST_SKIP() << kNeedsRootMessage;
    if (access(OpenerProgram().c_str(), X_OK) != 0) {
      GTEST_SKIP() << "OpENer is not built at " << OpenerProgram()
                   << " (scripts/build-opener builds it; TARNWICK_OPENER names another)";
    }
    net_.emplace();
    net_->server.AddAddress(net_->serverLink, std::string(kHostIp) + "/24");
    net_->client.AddAddress(net_->clientLink, std::string(kDeviceIp) + "/24");
  }

  // OpENer in the device's namespace, in a folder of its own (it writes nvdata/ there).
  void StartDevice() {
    device_ = net_->client.Spawn("cd " + ShellQuote(dir_ / "") + " && exec " + ShellQuote(OpenerProgram()) + " " +
                                 net_->clientLink);
    const bool listening = PollUntil(
        [&] { return net_->client.Exec("ss -Hltn 'sport = :44818' | grep -q LISTEN").exitCode == 0; }, 20000ms, 50ms);
    ASSERT_TRUE(listening) << "OpENer did not listen on TCP 44818: " << device_.Output();
  }

  // The program in the host's namespace, its two streams apart.
  ProgramRun Cli(const std::string& args, const std::string& program = kProgram, const std::string& prefix = "") {
    const std::string command = prefix + ShellQuote(program) + " address-source " + args + " >" +
                                ShellQuote(dir_ / "out") + " 2>" + ShellQuote(dir_ / "err");
    const auto start = std::chrono::steady_clock::now();
    const CommandResult result = net_->server.Exec(command);
    return {result.exitCode, dir_.Read("out"), dir_.Read("err"), std::chrono::steady_clock::now() - start};
  }

  std::optional<NetnsPair> net_;
  ScratchDir dir_{"enip", 0755};
  BackgroundProcess device_;
};

TEST_F(AddressSourceNetnsTest, ReadsTheIdentityAndDhcpFromAFreshDevice) {
  StartDevice();
  const ProgramRun run = Cli(kDeviceIp);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("192.168.79.10: OpENer PC, vendor id 1, serial 0x"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("device type 12, product code 65001"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("source: DHCP (configuration control 0x00000002)"), std::string::npos) << run.out;
  EXPECT_EQ(ReadControlDirectly(net_->server, kDeviceIp), std::optional<std::uint32_t>(2)) << "reading changes nothing";
}

TEST_F(AddressSourceNetnsTest, EachSourceIsSetConfirmedAndHeldByTheDevice) {
  StartDevice();
  const struct {
    const char* word;
    std::uint32_t held;
    const char* line;
  } cases[] = {
      {"static", 0, "kept: static, confirmed"},
      {"bootp", 1, "source: BOOTP, confirmed"},
      {"dhcp", 2, "source: DHCP, confirmed"},
      {"static", 0, "kept: static, confirmed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const ProgramRun run = Cli(std::string(kDeviceIp) + " " + c.word);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    EXPECT_EQ(ReadControlDirectly(net_->server, kDeviceIp), std::optional<std::uint32_t>(c.held));
  }
}

TEST_F(AddressSourceNetnsTest, AUserWithoutRightsAndWithoutTheHelperKeepsTheAddress) {
  StartDevice();
  // A copy with no network helper beside it, run as nobody with every capability gone.
  const std::string program = dir_ / "tarnwick-cli";
  ASSERT_EQ(RunCommand("cp " + ShellQuote(kProgram) + " " + ShellQuote(program)).exitCode, 0);
  const ProgramRun run = Cli(std::string(kDeviceIp) + " static", program,
                             "setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all --bounding-set=-all ");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("192.168.79.10: OpENer PC"), std::string::npos) << "ListIdentity over UDP too: " << run.out;
  EXPECT_NE(run.out.find("kept: static, confirmed"), std::string::npos) << run.out;
  EXPECT_EQ(ReadControlDirectly(net_->server, kDeviceIp), std::optional<std::uint32_t>(0));
}

TEST_F(AddressSourceNetnsTest, NothingAtTheAddressExitsWithFourWithinTenSeconds) {
  const ProgramRun run = Cli("192.168.79.99 static");
  EXPECT_EQ(run.exitCode, 4) << run.out << run.err;
  EXPECT_NE(run.err.find("tarnwick-cli: nothing answers at 192.168.79.99"), std::string::npos) << run.err;
  EXPECT_LT(run.took, 10s) << "the whole operation keeps to its 10 s";
}

TEST_F(AddressSourceNetnsTest, AnAddressWithoutAListenerRefusesEtherNetIp) {
  // The device's address is up, but nothing listens on 44818 there.
  const ProgramRun run = Cli(std::string(kDeviceIp) + " static");
  EXPECT_EQ(run.exitCode, 4) << run.out << run.err;
  EXPECT_NE(run.err.find("192.168.79.10 refuses EtherNet/IP (no listener on TCP 44818)"), std::string::npos)
      << run.err;
}

TEST_F(AddressSourceNetnsTest, AListenerThatAnswersSomethingElseIsNotAnEtherNetIpDevice) {
  OtherListener listener(net_->client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  const ProgramRun run = Cli(std::string(kDeviceIp) + " static");
  EXPECT_EQ(run.exitCode, 4) << run.out << run.err;
  EXPECT_NE(run.err.find("192.168.79.10 is not an EtherNet/IP device (malformed reply)"), std::string::npos)
      << run.err;
  EXPECT_EQ(listener.connections(), 1);
}

TEST_F(AddressSourceNetnsTest, ASilentListenerIsNotAnEtherNetIpDeviceAfterTheReplyTimeOfTheSettingsFile) {
  OtherListener listener(net_->client, "");
  // The program beside its own Tarnwick.ini, which sets the reply time.
  const std::string program = dir_ / "tarnwick-cli";
  ASSERT_EQ(RunCommand("cp " + ShellQuote(kProgram) + " " + ShellQuote(program)).exitCode, 0);
  std::ofstream(dir_ / "Tarnwick.ini") << "[ETHERNET_IP]\nREPLY_TIMEOUT_MS=500\n";
  const ProgramRun run = Cli(kDeviceIp, program);
  EXPECT_EQ(run.exitCode, 4) << run.out << run.err;
  EXPECT_NE(run.err.find("192.168.79.10 is not an EtherNet/IP device (no reply to RegisterSession within 500 ms)"),
            std::string::npos)
      << run.err;
}

// --- commission with a plan that names source=static: a dhclient device
// that also runs OpENer on its link is "assigned", then "kept: static,
// confirmed", and holds 0, read by a script of the test's own.

constexpr const char* kKeptIp = "192.168.79.50";

class CommissionKeepsNetnsTest : public AddressSourceNetnsTest {
 protected:
  void SetUp() override {
    if (!IsRoot()) GTEST_SKIP() << kNeedsRootMessage;
    if (access(OpenerProgram().c_str(), X_OK) != 0) {
      GTEST_SKIP() << "OpENer is not built at " << OpenerProgram()
                   << " (scripts/build-opener builds it; TARNWICK_OPENER names another)";
    }
    if (RunCommand("command -v dhclient >/dev/null").exitCode != 0) GTEST_SKIP() << "dhclient is not installed";
    net_.emplace();
    // commission serves an adapter the dialog would list: a veth only with an alias.
    net_->server.AddAddress(net_->serverLink, std::string(kHostIp) + "/24");
    net_->server.SetAlias(net_->serverLink, "Tarnwick keep port");
    // The device has no address until dhclient takes one; its script may not touch the host's resolv.conf.
    etc_ = "/etc/netns/" + net_->client.name();
    RunCommand("mkdir -p " + ShellQuote(etc_) + " && : >" + ShellQuote(etc_ + "/resolv.conf"));
  }
  void TearDown() override {
    if (!etc_.empty()) RunCommand("rm -rf " + ShellQuote(etc_));
  }

  std::string etc_;
};

TEST_F(CommissionKeepsNetnsTest, ADhclientDeviceWithOpENerIsAssignedThenKeepsItsAddress) {
  std::string mac = net_->client.Exec("cat /sys/class/net/" + net_->clientLink + "/address").output;
  mac = mac.substr(0, mac.find('\n'));
  ASSERT_EQ(mac.size(), 17u) << mac;
  // OpENer first: with configuration control 2 it waits for the address dhclient brings.
  device_ = net_->client.Spawn("cd " + ShellQuote(dir_ / "") + " && exec " + ShellQuote(OpenerProgram()) + " " +
                               net_->clientLink);
  std::ofstream(dir_ / "plan.csv") << "mac,ip,mask,gateway,name,source\n"
                                   << mac << "," << kKeptIp << ",255.255.255.0,,opener,static\n";
  BackgroundProcess commission =
      net_->server.Spawn("exec " + ShellQuote(kProgram) + " commission --adapter " + net_->serverLink + " --plan " +
                         ShellQuote(dir_ / "plan.csv") + " --timeout 60");
  ASSERT_TRUE(PollUntil([&] { return commission.Output().find("answering") != std::string::npos; }, 10000ms, 50ms))
      << commission.Output();
  std::ofstream(dir_ / "dhclient.conf") << "initial-interval 1;\nbackoff-cutoff 2;\ntimeout 60;\n";
  BackgroundProcess dhclient = net_->client.Spawn(
      "exec dhclient -4 -1 -v -d -cf " + ShellQuote(dir_ / "dhclient.conf") + " -lf " + ShellQuote(dir_ / "leases") +
      " -pf " + ShellQuote(dir_ / "dhclient.pid") + " " + net_->clientLink);

  ASSERT_TRUE(commission.WaitExit(55000ms)) << commission.Output() << "\ndhclient:\n" << dhclient.Output();
  const std::string out = commission.Output();
  std::cout << out;  // the run as an operator sees it
  EXPECT_EQ(commission.exitCode(), 0) << out << "\nOpENer:\n" << device_.Output();
  const std::size_t assigned = out.find(mac + " " + kKeptIp + " assigned in ");
  const std::size_t kept = out.find(mac + " " + kKeptIp + " kept: static, confirmed (OpENer PC, vendor id 1, serial ");
  ASSERT_NE(assigned, std::string::npos) << out;
  ASSERT_NE(kept, std::string::npos) << out << "\nOpENer:\n" << device_.Output();
  EXPECT_LT(assigned, kept) << "assigned first, then kept";
  EXPECT_NE(out.find("summary: 1 of 1 assigned, 0 failed, 0 still waiting; 0 unplanned; 1 of 1 kept"),
            std::string::npos)
      << out;

  // What the device holds, read by the test's own script.
  const CommandResult held =
      net_->server.Exec("python3 " + ShellQuote(TARNWICK_READ_CONTROL_SCRIPT) + " " + std::string(kKeptIp));
  EXPECT_EQ(held.exitCode, 0) << held.output;
  EXPECT_EQ(held.output, "0\n");
}

}  // namespace
}  // namespace tarnwick::testing
