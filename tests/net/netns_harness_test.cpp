/*
 * Tests the network-namespace harness. A NetnsPair gives a server and a client namespace joined by
 * a pair of links. Run executes a callable inside one namespace. Spawn starts a shell command in
 * the background, and its exit code and output stay readable after it ends.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "support/netns.h"

namespace tarnwick::testing {
namespace {

class NetnsHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creating namespaces needs root, so without it every test here is skipped instead of failing.
    if (!IsRoot()) GTEST_SKIP() << kNeedsRootMessage;
  }
};

TEST_F(NetnsHarnessTest, PairIsJoinedAndRemovedAfterwards) {
  std::string serverName;
  {
    NetnsPair net;
    serverName = net.server.name();
    net.server.AddAddress(net.serverLink, "192.168.77.1/24");
    net.client.AddAddress(net.clientLink, "192.168.77.2/24");
    const CommandResult arping = net.client.Exec("arping -c1 -w2 -I " + net.clientLink + " 192.168.77.1");
    EXPECT_EQ(arping.exitCode, 0) << arping.output;
    // The host itself never sees the links.
    EXPECT_FALSE(std::filesystem::exists("/sys/class/net/" + net.serverLink));
  }
  // The pair's destructor at the end of the inner block must delete the server namespace, so its
  // name no longer appears in the host's list.
  EXPECT_EQ(RunCommand("ip netns list").output.find(serverName), std::string::npos);
}

TEST_F(NetnsHarnessTest, RunSeesTheNamespaceDevicesOnlyOnItsThread) {
  NetnsPair net;
  bool seenInside = false;
  net.server.Run([&] {
    seenInside = std::filesystem::exists("/sys/class/net/" + net.serverLink);
    EXPECT_FALSE(std::filesystem::exists("/sys/class/net/" + net.clientLink));
  });
  EXPECT_TRUE(seenInside);
  EXPECT_FALSE(std::filesystem::exists("/sys/class/net/" + net.serverLink));
  // An exception thrown by the callable inside Run reaches the caller of Run.
  EXPECT_THROW(net.client.Run([] { throw std::runtime_error("passed on"); }), std::runtime_error);
}

TEST_F(NetnsHarnessTest, BackgroundProcessIsStoppedAndKeepsItsOutput) {
  NetNamespace ns("bg");
  BackgroundProcess quick = ns.Spawn("echo hello; exit 3");
  ASSERT_TRUE(quick.WaitExit(std::chrono::seconds(5)));
  EXPECT_EQ(quick.exitCode(), 3);
  EXPECT_EQ(quick.Output(), "hello\n");

  BackgroundProcess slow = ns.Spawn("sleep 30");
  EXPECT_TRUE(slow.running());
  slow.Stop();
  EXPECT_FALSE(slow.running());
}

}  // namespace
}  // namespace tarnwick::testing
