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
#include <sys/mount.h>
#include <sys/stat.h>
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

namespace tarnwick::platform {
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
    // Named by an administrator, as the dialog needs a veth to list it.
    net_->server.SetAlias(net_->serverLink, "Tarnwick helper test port");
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

// Only what the dialog would list: Ethernet, up, with an IPv4 address, not
// a software device unless an administrator named it (an alias).
TEST_F(NetHelperTest, ServesOnlyTheAdaptersTheDialogWouldList) {
  const auto& ns = net_->server;
  // veth pairs within the namespace: a link is up once both its ends are.
  for (const char* link : {"bare0", "named0", "down0"}) {
    ns.Ip("link add " + std::string(link) + " type veth peer name " + link + "p");
    ns.SetUp(std::string(link) + "p");
  }
  ns.Ip("addr add 10.7.0.1/24 dev bare0");  // a software device without alias
  ns.SetUp("bare0");
  ns.SetAlias("named0", "Line 4");  // named, but without an IPv4 address
  ns.SetUp("named0");
  ns.SetAlias("down0", "Line 5");  // named and addressed, but down
  ns.Ip("addr add 10.8.0.1/24 dev down0");
  ns.Ip("link add br7 type bridge");  // a bridge without alias, up
  ns.Ip("addr add 10.9.0.1/24 dev br7");
  ns.SetUp("br7");
  ns.Run([&] {
    NetHelperClient client(TARNWICK_HELPER_PATH);
    EXPECT_EQ(client.OpenBootpSocket(net_->serverLink).error, 0);
    for (const char* device : {"bare0", "named0", "down0", "br7"}) {
      const HelperSocketReply socket = client.OpenBootpSocket(device);
      EXPECT_EQ(socket.error, EPERM) << device;
      EXPECT_FALSE(socket.socket.valid()) << device;
    }
    EXPECT_EQ(client.ProbeArp("bare0", helper::Address{10, 7, 0, 2}, helper::Address{10, 7, 0, 1}, 300ms).error, EPERM);
    // The same device named by an administrator (an alias needs root) is served.
    ns.SetAlias("bare0", "Line 6");
    EXPECT_EQ(client.OpenBootpSocket("bare0").error, 0);
    EXPECT_EQ(client.ProbeArp("bare0", helper::Address{10, 7, 0, 2}, helper::Address{10, 7, 0, 1}, 300ms).error,
              ETIMEDOUT);
  });
}

// An administrator may allow a device the dialog leaves out, in a file that
// only root can change; a file anyone else could change is not read. The
// file lies in a private view of /etc (an overlay in this thread's own mount
// namespace), never on the host.
TEST_F(NetHelperTest, AnAdministratorsFileAllowsMoreDevices) {
  const auto& ns = net_->server;
  ns.Ip("link add br7 type bridge");
  ns.Ip("addr add 10.9.0.1/24 dev br7");
  ns.SetUp("br7");
  char scratch[] = "/tmp/tarnwick-etc-XXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  const std::string dir = scratch;
  ns.Run([&] {
    ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", 0, "mode=0700"), 0) << std::strerror(errno);
    std::filesystem::create_directories(dir + "/upper");
    std::filesystem::create_directories(dir + "/work");
    const std::string options = "lowerdir=/etc,upperdir=" + dir + "/upper,workdir=" + dir + "/work";
    if (mount("overlay", "/etc", "overlay", 0, options.c_str()) != 0) {
      GTEST_SKIP() << "no overlay over /etc here: " << std::strerror(errno);
    }
    const std::string file = TARNWICK_HELPER_ALLOW_FILE;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    chmod(std::filesystem::path(file).parent_path().c_str(), 0755);
    std::ofstream(file) << "# bridges of the commissioning segments\n  br7  \n";
    chmod(file.c_str(), 0644);
    {
      NetHelperClient client(TARNWICK_HELPER_PATH);
      EXPECT_EQ(client.OpenBootpSocket("br7").error, 0);
      EXPECT_EQ(client.OpenBootpSocket("lo").error, ENODEV) << "still an Ethernet link only";
    }
    chmod(file.c_str(), 0664);  // its group could change it
    {
      NetHelperClient client(TARNWICK_HELPER_PATH);
      EXPECT_EQ(client.OpenBootpSocket("br7").error, EPERM);
    }
  });
  rmdir(dir.c_str());  // its tmpfs was the thread's own
}

// The ARP targets asked for on a link, as they go by.
class ArpTargets {
 public:
  explicit ArpTargets(const std::string& link)
      : socket_(socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL))) {
    EXPECT_GE(socket_.get(), 0) << std::strerror(errno);
    sockaddr_ll where{};
    where.sll_family = AF_PACKET;
    where.sll_protocol = htons(ETH_P_ALL);
    where.sll_ifindex = static_cast<int>(if_nametoindex(link.c_str()));
    EXPECT_EQ(bind(socket_.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where), 0) << std::strerror(errno);
  }
  // Reads what waits; the distinct targets so far.
  std::size_t Count() {
    std::array<std::uint8_t, 128> frame;
    for (ssize_t n; (n = recv(socket_.get(), frame.data(), frame.size(), 0)) > 0;) {
      if (n >= 42 && frame[12] == 0x08 && frame[13] == 0x06 && frame[20] == 0 && frame[21] == 1) {
        targets_.insert({frame[38], frame[39], frame[40], frame[41]});
      }
    }
    return targets_.size();
  }
  void Wait(std::chrono::milliseconds timeout) {
    pollfd p{socket_.get(), POLLIN, 0};
    poll(&p, 1, static_cast<int>(timeout.count()));
  }

 private:
  UniqueFd socket_;
  std::set<helper::Address> targets_;
};

// Three helpers of one user (three dialogs, or a script starting helpers)
// run at most 32 probes at once between them, not 32 each: the others wait
// for a place within their own time, or are refused.
TEST_F(NetHelperTest, ProbesAreLimitedPerUserAcrossHelpers) {
  net_->server.Run([&] {
    ArpTargets watch(net_->serverLink);
    constexpr int kHelpers = 3;
    constexpr int kProbesEach = static_cast<int>(helper::kMaxProbesInFlight);
    std::vector<std::unique_ptr<NetHelperClient>> clients;
    for (int h = 0; h < kHelpers; ++h) clients.push_back(std::make_unique<NetHelperClient>(TARNWICK_HELPER_PATH));
    std::vector<int> errors(kHelpers * kProbesEach, -1);
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (int h = 0; h < kHelpers; ++h) {
      for (int i = 0; i < kProbesEach; ++i) {
        const int k = h * kProbesEach + i;
        threads.emplace_back([&, h, k] {
          // Addresses nobody holds: each probe runs its whole 1.5 s.
          const helper::Address target{10, 77, static_cast<std::uint8_t>(k / 200), static_cast<std::uint8_t>(1 + k % 200)};
          errors[k] = clients[h]->ProbeArp(net_->serverLink, target, kServer, 1500ms).error;
        });
      }
    }
    // Before the first probe can end, only the probes that hold a place have asked.
    std::size_t early = 0;
    while (std::chrono::steady_clock::now() - start < 1000ms) {
      early = watch.Count();
      watch.Wait(20ms);
    }
    for (std::thread& t : threads) t.join();
    EXPECT_LE(early, helper::kMaxProbesInFlight) << "probes that ran at once across " << kHelpers << " helpers";
    int ran = 0;
    for (int error : errors) {
      EXPECT_TRUE(error == ETIMEDOUT || error == EBUSY) << std::strerror(error);
      if (error == ETIMEDOUT) ++ran;
    }
    EXPECT_GE(ran, kProbesEach) << "the places were used";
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
    good.kind = helper::Command::kBootpSocket;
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
      EXPECT_EQ(answer->kind, helper::Command::kUnreadable);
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
    probe.kind = helper::Command::kArpProbe;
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
      probe.kind = helper::Command::kArpProbe;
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
}  // namespace tarnwick::platform
