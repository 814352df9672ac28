// tarnwick-net-helper against real links in network namespaces (root only):
// the bound socket it hands over, its ARP probes, its checks of every
// request, and its end when the channel closes.

#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "helper_protocol/helper_protocol.h"
#include "platform/linux/net_helper_client.h"
#include "support/netns.h"
#include "support/poll.h"

namespace tarnwick::net::linux_host {
namespace {

using namespace std::chrono_literals;
using testing::NetnsPair;
using testing::PollUntil;

constexpr helper::Address kServer{192, 168, 77, 1};
constexpr helper::Address kClient{192, 168, 77, 2};
constexpr helper::Address kNobody{192, 168, 77, 99};

bool ProcessGone(pid_t pid) {
  // Reaped or a zombie: either way it no longer runs.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  if (!status) return true;
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("State:", 0) == 0) return line.find('Z') != std::string::npos;
  }
  return true;
}

std::set<int> OpenDescriptors(pid_t pid) {
  std::set<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    fds.insert(std::stoi(entry.path().filename().string()));
  }
  return fds;
}

std::string StatusLine(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return line;
  }
  return {};
}

helper::HardwareAddress LinkMac(const testing::NetNamespace& ns, const std::string& link) {
  const auto r = ns.Exec("cat /sys/class/net/" + link + "/address");
  unsigned b[6] = {};
  EXPECT_EQ(std::sscanf(r.output.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]), 6);
  helper::HardwareAddress mac{};
  for (int i = 0; i < 6; ++i) mac[i] = static_cast<std::uint8_t>(b[i]);
  return mac;
}

class NetHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::IsRoot()) GTEST_SKIP() << testing::kNeedsRootMessage;
    net_ = std::make_unique<NetnsPair>();
    net_->server.AddAddress(net_->serverLink, "192.168.77.1/24");
    net_->client.AddAddress(net_->clientLink, "192.168.77.2/24");
  }
  std::unique_ptr<NetnsPair> net_;
};

TEST_F(NetHelperTest, HandsOverADeviceBoundBroadcastSocketOnPort67AndKeepsNoCopy) {
  net_->server.Run([&] {
    NetHelperClient client(TARNWICK_HELPER_PATH);
    HelperSocketReply reply = client.OpenBootpSocket(net_->serverLink);
    ASSERT_TRUE(reply.available);
    ASSERT_EQ(reply.error, 0) << std::strerror(reply.error);
    ASSERT_TRUE(reply.socket.valid());

    sockaddr_in local{};
    socklen_t length = sizeof local;
    ASSERT_EQ(getsockname(reply.socket.get(), reinterpret_cast<sockaddr*>(&local), &length), 0);
    EXPECT_EQ(ntohs(local.sin_port), 67);
    EXPECT_EQ(local.sin_addr.s_addr, htonl(INADDR_ANY));
    char device[IFNAMSIZ] = {};
    socklen_t deviceLength = sizeof device;
    ASSERT_EQ(getsockopt(reply.socket.get(), SOL_SOCKET, SO_BINDTODEVICE, device, &deviceLength), 0);
    EXPECT_EQ(std::string(device), net_->serverLink);
    int broadcast = 0;
    socklen_t broadcastLength = sizeof broadcast;
    ASSERT_EQ(getsockopt(reply.socket.get(), SOL_SOCKET, SO_BROADCAST, &broadcast, &broadcastLength), 0);
    EXPECT_EQ(broadcast, 1);
    EXPECT_TRUE(fcntl(reply.socket.get(), F_GETFD) & FD_CLOEXEC);

    // The helper: descriptors 0-3 only, no environment, only the two rights, none raised.
    const pid_t pid = client.helperPid();
    // It closes its copy right after sending.
    EXPECT_TRUE(PollUntil([&] { return OpenDescriptors(pid) == std::set<int>{0, 1, 2, 3}; }, 5s))
        << "the helper kept a descriptor";
    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(environ), {}), "");
    EXPECT_EQ(StatusLine(pid, "CapPrm"), "CapPrm:\t0000000000002400");  // net_bind_service, net_raw
    EXPECT_EQ(StatusLine(pid, "CapEff"), "CapEff:\t0000000000000000");
    EXPECT_EQ(StatusLine(pid, "CapInh"), "CapInh:\t0000000000000000");
    EXPECT_EQ(StatusLine(pid, "CapAmb"), "CapAmb:\t0000000000000000");
  });
}

TEST_F(NetHelperTest, SocketRequestsFailAsTheKernelSays) {
  net_->server.Run([&] {
    NetHelperClient client(TARNWICK_HELPER_PATH);
    EXPECT_EQ(client.OpenBootpSocket("nosuchdev0").error, ENODEV);
    EXPECT_EQ(client.OpenBootpSocket("lo").error, ENODEV) << "loopback is no Ethernet link";
    // Never every interface: its receiver could move such a socket to any device.
    const HelperSocketReply unnamed = client.OpenBootpSocket("");
    EXPECT_EQ(unnamed.error, ENODEV);
    EXPECT_FALSE(unnamed.socket.valid());

    // Another server on the port: the "other BOOTP server" case.
    const UniqueFd holder(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(67);
    ASSERT_EQ(bind(holder.get(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    const HelperSocketReply taken = client.OpenBootpSocket(net_->serverLink);
    EXPECT_TRUE(taken.available);
    EXPECT_EQ(taken.error, EADDRINUSE);
    EXPECT_FALSE(taken.socket.valid());
  });
}

TEST_F(NetHelperTest, ProbeAnswersWithTheHoldersMacOrTimesOut) {
  const auto clientMac = LinkMac(net_->client, net_->clientLink);
  net_->server.Run([&] {
    NetHelperClient client(TARNWICK_HELPER_PATH);
    const HelperProbeReply found = client.ProbeArp(net_->serverLink, kClient, kServer, 3000ms);
    ASSERT_TRUE(found.available);
    EXPECT_EQ(found.error, 0) << std::strerror(found.error);
    EXPECT_EQ(found.hardwareAddress, clientMac);

    const HelperProbeReply none = client.ProbeArp(net_->serverLink, kNobody, kServer, 300ms);
    EXPECT_EQ(none.error, ETIMEDOUT);
    EXPECT_FALSE(none.hardwareAddress);

    // Checked against the host: the sender must be an address of the device.
    EXPECT_EQ(client.ProbeArp(net_->serverLink, kClient, kNobody, 300ms).error, EADDRNOTAVAIL);
    EXPECT_EQ(client.ProbeArp("nosuchdev0", kClient, kServer, 300ms).error, ENODEV);
    EXPECT_EQ(client.ProbeArp("lo", kClient, helper::Address{127, 0, 0, 1}, 300ms).error, ENODEV);
  });
}

TEST_F(NetHelperTest, ProbeFromALabelledSecondaryAddress) {
  const auto clientMac = LinkMac(net_->client, net_->clientLink);
  net_->server.Ip("addr add 192.168.77.5/24 dev " + net_->serverLink + " label " + net_->serverLink + ":1");
  net_->server.Run([&] {
    NetHelperClient client(TARNWICK_HELPER_PATH);
    const HelperProbeReply found = client.ProbeArp(net_->serverLink, kClient, helper::Address{192, 168, 77, 5}, 3000ms);
    EXPECT_EQ(found.error, 0) << std::strerror(found.error);
    EXPECT_EQ(found.hardwareAddress, clientMac);
  });
}

// More probes at once than the helper runs: the client makes the rest wait
// for a place, so none is refused (EBUSY) and every one is really asked.
TEST_F(NetHelperTest, FortyProbesAtOnceAreNeverRefused) {
  net_->server.Run([&] {
    NetHelperClient client(TARNWICK_HELPER_PATH);
    constexpr int kProbes = 40;
    std::vector<int> errors(kProbes, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kProbes; ++i) {
      threads.emplace_back([&, i] { errors[i] = client.ProbeArp(net_->serverLink, kNobody, kServer, 300ms).error; });
    }
    for (std::thread& t : threads) t.join();
    int refused = 0;
    for (int error : errors) {
      if (error == EBUSY) ++refused;
      EXPECT_TRUE(error == ETIMEDOUT || error == EBUSY) << std::strerror(error);
    }
    EXPECT_EQ(refused, 0) << refused << " of " << kProbes << " probes refused by a busy helper";
  });
}

TEST_F(NetHelperTest, ProbesOverlap) {
  const auto clientMac = LinkMac(net_->client, net_->clientLink);
  net_->server.Run([&] {
    NetHelperClient client(TARNWICK_HELPER_PATH);
    // Slow probes of an absent address must not hold up the answered ones.
    std::vector<std::thread> threads;
    std::array<HelperProbeReply, 8> replies;
    for (std::size_t i = 0; i < replies.size(); ++i) {
      threads.emplace_back([&, i] {
        replies[i] = client.ProbeArp(net_->serverLink, i % 2 ? kNobody : kClient, kServer, i % 2 ? 1500ms : 3000ms);
      });
    }
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < replies.size(); ++i) {
      if (i % 2) {
        EXPECT_EQ(replies[i].error, ETIMEDOUT) << i;
      } else {
        EXPECT_EQ(replies[i].error, 0) << i;
        EXPECT_EQ(replies[i].hardwareAddress, clientMac) << i;
      }
    }
  });
}

TEST_F(NetHelperTest, MissingHelperIsReportedAsUnavailable) {
  NetHelperClient client("/nonexistent/tarnwick-net-helper");
  EXPECT_FALSE(client.OpenBootpSocket("eth0").available);
  EXPECT_FALSE(client.ProbeArp("eth0", kClient, kServer, 100ms).available);
}

// The ARP frames that leave or reach a link of the calling thread's namespace.
// Outgoing frames reach only sockets of every protocol, so this is one and
// picks the ARP frames itself.
class ArpWatch {
 public:
  explicit ArpWatch(const std::string& link)
      : socket_(socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL))) {
    EXPECT_GE(socket_.get(), 0) << std::strerror(errno);
    sockaddr_ll where{};
    where.sll_family = AF_PACKET;
    where.sll_protocol = htons(ETH_P_ALL);
    where.sll_ifindex = static_cast<int>(if_nametoindex(link.c_str()));
    EXPECT_EQ(bind(socket_.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where), 0) << std::strerror(errno);
  }
  // Whether a who-has for `target` went by so far; reads what waits, never blocks.
  bool SawRequestFor(const helper::Address& target) {
    std::array<std::uint8_t, 128> frame;
    for (ssize_t n; (n = recv(socket_.get(), frame.data(), frame.size(), 0)) > 0;) {
      // Ethernet header (type 0x0806 at 12), then ARP: operation at 20 (1:
      // request), target IP at 38.
      const bool request = n >= 42 && frame[12] == 0x08 && frame[13] == 0x06 && frame[20] == 0 && frame[21] == 1;
      if (request && std::equal(target.begin(), target.end(), frame.begin() + 38)) seen_ = true;
    }
    return seen_;
  }

 private:
  UniqueFd socket_;
  bool seen_ = false;
};

// The helper started by hand, to send it what the client never would.
class RawHelper {
 public:
  RawHelper() {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    channel_.reset(pair[0]);
    pid_ = fork();
    if (pid_ == 0) {
      const int high = fcntl(pair[1], F_DUPFD, 10);
      dup2(high, 3);
      syscall(SYS_close_range, 4, ~0U, 0);
      execl(TARNWICK_HELPER_PATH, TARNWICK_HELPER_PATH, nullptr);
      _exit(127);
    }
    close(pair[1]);
  }
  ~RawHelper() { CloseAndReap(); }
  void CloseAndReap() {
    channel_.reset();
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int channel() const { return channel_.get(); }
  pid_t pid() const { return pid_; }

  std::optional<helper::Answer> Exchange(const std::vector<std::uint8_t>& bytes) {
    if (send(channel(), bytes.data(), bytes.size(), 0) < 0) return std::nullopt;
    return Receive();
  }
  std::optional<helper::Answer> Receive() {
    pollfd p{channel(), POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return std::nullopt;
    std::array<std::uint8_t, 64> buffer;
    const ssize_t n = recv(channel(), buffer.data(), buffer.size(), 0);
    if (n <= 0) return std::nullopt;
    return helper::ParseAnswer(std::span(buffer.data(), static_cast<std::size_t>(n)));
  }

 private:
  UniqueFd channel_;
  pid_t pid_ = -1;
};

TEST_F(NetHelperTest, MalformedRequestsGetAnErrorAnswerAndTheHelperGoesOn) {
  net_->server.Run([&] {
    RawHelper raw;
    helper::Request good;
    good.kind = helper::RequestKind::kBootpSocket;
    good.id = 0x11223344;
    good.device = net_->serverLink;
    const auto goodBytes = helper::EncodeRequest(good);

    std::vector<std::uint8_t> oversized(goodBytes.begin(), goodBytes.end());
    oversized.resize(4096, 0xAA);
    std::vector<std::uint8_t> wrongKind(goodBytes.begin(), goodBytes.end());
    wrongKind[0] = 0x7f;
    const std::vector<std::vector<std::uint8_t>> malformed = {
        {0x01},
        std::vector<std::uint8_t>(goodBytes.begin(), goodBytes.end() - 1),
        oversized,
        wrongKind,
    };
    for (const auto& bytes : malformed) {
      const auto answer = raw.Exchange(bytes);
      ASSERT_TRUE(answer.has_value()) << "no answer to " << bytes.size() << " bytes";
      EXPECT_EQ(answer->kind, helper::RequestKind::kUnreadable);
      EXPECT_EQ(answer->error, EINVAL);
      EXPECT_EQ(answer->id, bytes.size() >= 5 ? 0x11223344u : 0u);
    }

    // A descriptor sent to the helper is not kept.
    const UniqueFd extra(socket(AF_INET, SOCK_DGRAM, 0));
    int passed = extra.get();
    iovec data{const_cast<std::uint8_t*>(goodBytes.data()), goodBytes.size()};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* h = CMSG_FIRSTHDR(&message);
    h->cmsg_level = SOL_SOCKET;
    h->cmsg_type = SCM_RIGHTS;
    h->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(h), &passed, sizeof passed);
    ASSERT_EQ(sendmsg(raw.channel(), &message, 0), static_cast<ssize_t>(goodBytes.size()));
    const auto answer = raw.Receive();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->id, 0x11223344u);
    EXPECT_EQ(answer->error, 0);
    EXPECT_TRUE(PollUntil([&] { return OpenDescriptors(raw.pid()) == std::set<int>{0, 1, 2, 3}; }, 5s))
        << "the helper kept a descriptor";
  });
}

TEST_F(NetHelperTest, RefusesProbesBeyondItsLimit) {
  net_->server.Run([&] {
    RawHelper raw;
    helper::Request probe;
    probe.kind = helper::RequestKind::kArpProbe;
    probe.device = net_->serverLink;
    probe.target = kNobody;
    probe.sender = kServer;
    probe.timeoutMs = 2000;
    for (std::uint32_t id = 1; id <= 40; ++id) {
      probe.id = id;
      const auto bytes = helper::EncodeRequest(probe);
      ASSERT_EQ(send(raw.channel(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    int busy = 0;
    int timedOut = 0;
    for (int i = 0; i < 40; ++i) {
      const auto answer = raw.Receive();
      ASSERT_TRUE(answer.has_value()) << "answer " << i;
      if (answer->error == EBUSY) ++busy;
      if (answer->error == ETIMEDOUT) ++timedOut;
    }
    EXPECT_EQ(busy, 8);
    EXPECT_EQ(timedOut, 32);
  });
}

TEST_F(NetHelperTest, EndsWhenTheChannelClosesEvenWithAProbeRunning) {
  net_->server.Run([&] {
    pid_t pid = -1;
    {
      ArpWatch wire(net_->serverLink);
      RawHelper raw;
      pid = raw.pid();
      helper::Request probe;
      probe.kind = helper::RequestKind::kArpProbe;
      probe.id = 1;
      probe.device = net_->serverLink;
      probe.target = kNobody;
      probe.sender = kServer;
      probe.timeoutMs = helper::kMaxProbeTimeoutMs;
      const auto bytes = helper::EncodeRequest(probe);
      ASSERT_EQ(send(raw.channel(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
      // Under way once its first request is on the wire.
      ASSERT_TRUE(PollUntil([&] { return wire.SawRequestFor(kNobody); }, 5s)) << "the probe sent nothing";
      // RawHelper's end closes the channel and reaps the helper: with a
      // helper that stayed for its probe, this takes 10 s, not milliseconds.
      const auto start = std::chrono::steady_clock::now();
      raw.CloseAndReap();
      EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "the helper outlived its channel";
    }
    EXPECT_TRUE(ProcessGone(pid));
  });
}

TEST_F(NetHelperTest, ClientEndsItsHelper) {
  net_->server.Run([&] {
    pid_t pid = -1;
    {
      NetHelperClient client(TARNWICK_HELPER_PATH);
      ASSERT_EQ(client.OpenBootpSocket(net_->serverLink).error, 0);
      pid = client.helperPid();
      ASSERT_FALSE(ProcessGone(pid));
    }
    EXPECT_TRUE(PollUntil([&] { return ProcessGone(pid); }, 5s)) << "helper " << pid << " still runs";
  });
}

}  // namespace
}  // namespace tarnwick::net::linux_host
