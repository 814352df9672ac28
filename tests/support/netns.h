#pragma once

// Network namespaces for tests that send real packets.
//
// Everything a test sends must stay inside namespaces that the test creates and
// removes itself. These classes do that with RAII: the destructors remove what
// the constructors made, also when an ASSERT_* leaves the test early. Names
// carry the process id, so parallel test processes never collide, and
// namespaces left behind by a test process that died are removed the next time
// one is created.
//
// Typical use (root only; skip otherwise):
//
//   TEST(Something, ReceivesFromClient) {
//     if (!tarnwick::testing::IsRoot()) GTEST_SKIP() << tarnwick::testing::kNeedsRootMessage;
//     tarnwick::testing::NetnsPair net;              // namespaces "server" and "client", veth between
//     net.server.AddAddress(net.serverLink, "192.168.77.1/24");
//     net.client.AddAddress(net.clientLink, "192.168.77.2/24");   // optional: clients may have none
//
//     // A shell command inside a namespace (runs `ip netns exec NAME sh -c ...`).
//     auto r = net.client.Exec("ping -c1 -W1 192.168.77.1");
//     EXPECT_EQ(r.exitCode, 0) << r.output;
//
//     // A long-running peer (dhclient, dnsmasq...); killed with its process
//     // group when `peer` goes out of scope, or earlier with peer.Stop().
//     auto peer = net.client.Spawn("dhclient -4 -1 -v -d -sf /bin/true " + net.clientLink);
//     ... peer.WaitExit(std::chrono::seconds(5)); peer.Output();
//
//     // Code of this test process inside a namespace: runs on a fresh thread
//     // that has entered the namespace (sockets, netlink) and sees the
//     // namespace's own devices under /sys. Blocks until fn returns; gtest
//     // assertions inside fn work as usual (a failed ASSERT_* ends fn only).
//     net.server.Run([&] {
//       auto host = tarnwick::net::CreatePlatformHostServices();
//       ...
//     });
//   }
//
// More namespaces or links: make NetNamespace objects and join them with
// VethLink. Every link end is created inside its namespace, so removing the
// namespace removes the link; nothing is ever configured on the host's own
// interfaces.

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>

namespace tarnwick::testing {

inline constexpr const char* kNeedsRootMessage =
    "needs root: creates network namespaces (run the tests as root)";

bool IsRoot();

struct CommandResult {
  int exitCode = -1;   // the shell's exit status; -1 when it did not exit normally
  std::string output;  // standard output and standard error together
};

// Runs `command` with /bin/sh -c in the host's namespaces and waits for it.
CommandResult RunCommand(const std::string& command);
// Quotes `text` as one word for /bin/sh.
std::string ShellQuote(const std::string& text);

// A command running in the background, in its own process group. The
// destructor stops it (SIGTERM, then SIGKILL) and removes its output file.
class BackgroundProcess {
 public:
  BackgroundProcess() = default;
  BackgroundProcess(BackgroundProcess&& other) noexcept;
  BackgroundProcess& operator=(BackgroundProcess&& other) noexcept;
  ~BackgroundProcess();

  pid_t pid() const { return pid_; }
  bool running();
  // Waits for the process to end by itself; true when it did, with its exit status in exitCode().
  bool WaitExit(std::chrono::milliseconds timeout);
  int exitCode() const { return exitCode_; }
  // Stops the process group; returns once it is gone.
  void Stop();
  // Everything the process wrote so far (stdout and stderr).
  std::string Output() const;

 private:
  friend BackgroundProcess SpawnCommand(const std::string& command);
  pid_t pid_ = -1;
  int exitCode_ = -1;
  std::string outputPath_;
};

// Starts `command` with /bin/sh -c in the host's namespaces.
BackgroundProcess SpawnCommand(const std::string& command);

// A network namespace made with `ip netns add`, loopback up; removed (with
// every link end inside it) by the destructor.
class NetNamespace {
 public:
  // `role` becomes part of the name, e.g. "srv" gives "tarnwick-<pid>-<n>-srv".
  explicit NetNamespace(const std::string& role);
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;
  ~NetNamespace();

  const std::string& name() const { return name_; }

  // `ip netns exec <name> sh -c <command>`: /sys and /etc/netns/<name> as ip sets them up.
  CommandResult Exec(const std::string& command) const;
  BackgroundProcess Spawn(const std::string& command) const;
  // `ip -n <name> <args>`; fails the current test when the command fails.
  void Ip(const std::string& args) const;

  void AddAddress(const std::string& link, const std::string& cidr) const { Ip("addr add " + cidr + " dev " + link); }
  void SetUp(const std::string& link) const { Ip("link set dev " + link + " up"); }
  void SetDown(const std::string& link) const { Ip("link set dev " + link + " down"); }
  void SetAlias(const std::string& link, const std::string& alias) const {
    Ip("link set dev " + link + " alias " + ShellQuote(alias));
  }

  // Runs fn on a new thread of this process inside the namespace, with a
  // private mount namespace whose /sys shows this namespace's devices, and
  // waits for it. An exception thrown by fn is rethrown here.
  void Run(const std::function<void()>& fn) const;

 private:
  std::string name_;
};

// A veth pair with one end in each namespace, both ends up. Names are short
// (at most 15 characters) and unique per process.
struct VethLink {
  VethLink(const NetNamespace& a, const NetNamespace& b);
  std::string nameA;  // the end inside a
  std::string nameB;  // the end inside b
};

// The usual test topology: a "server" namespace and a "client" namespace
// joined by one veth pair, both ends up, no addresses.
struct NetnsPair {
  NetnsPair();
  NetNamespace server;
  NetNamespace client;
  VethLink link;
  const std::string& serverLink;  // the veth end inside server
  const std::string& clientLink;  // the veth end inside client
};

// A unique short name for a link of this process, e.g. "tw4711x3".
std::string UniqueLinkName(char tag);

}  // namespace tarnwick::testing
