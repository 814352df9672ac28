// The helper client's own rules, against a fake helper that dies in the
// middle of a probe: no packets, no root.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/net_helper_client.h"
#include "support/poll.h"

namespace tarnwick::platform {
namespace {

using namespace std::chrono_literals;

constexpr helper::Address kServer{192, 168, 77, 1};
constexpr helper::Address kClient{192, 168, 77, 2};

std::string CommandOf(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// One thread waits for the helper's answer while another finds the helper
// gone and gives up on the channel. The channel's number must not be freed
// while the first still reads it: a descriptor opened meanwhile would get
// the number, and the reader would take that descriptor's data.
TEST(NetHelperClient, ChannelIsNotClosedUnderAReader) {
  NetHelperClient client(DYING_HELPER_PATH);
  auto first = std::async(std::launch::async, [&] { return client.ProbeArp("eth0", kClient, kServer, 3000ms); });
  // The helper took the probe and shut its receiving side: it now runs as "sleep".
  ASSERT_TRUE(tarnwick::testing::PollUntil(
      [&] { return client.helperPid() > 0 && CommandOf(client.helperPid()) == "sleep"; }, 10s, 5ms))
      << "the fake helper did not take the first probe";
  const pid_t helperPid = client.helperPid();

  // This send fails: the client gives up on the helper while `first` reads.
  EXPECT_FALSE(client.ProbeArp("eth0", kClient, kServer, 100ms).available);

  // Descriptors opened now, each with a datagram waiting at both ends.
  std::vector<int> ends;
  for (int i = 0; i < 4; ++i) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(send(pair[0], "mark", 4, 0), 4);
    ASSERT_EQ(send(pair[1], "mark", 4, 0), 4);
    ends.insert(ends.end(), {pair[0], pair[1]});
  }
  kill(helperPid, SIGKILL);  // ends a reader still waiting on the old channel
  ASSERT_EQ(first.wait_for(20s), std::future_status::ready) << "the waiting probe never returned";
  EXPECT_FALSE(first.get().available);

  for (const int end : ends) {
    char mark[8] = {};
    EXPECT_EQ(recv(end, mark, sizeof mark, MSG_DONTWAIT), 4) << "the client read descriptor " << end;
    close(end);
  }
}

// Many probes at once while the helper dies: each returns, none hangs.
TEST(NetHelperClient, ConcurrentProbesAllReturnWhenTheHelperDies) {
  for (int round = 0; round < 5; ++round) {
    NetHelperClient client(DYING_HELPER_PATH);
    std::vector<std::future<HelperProbeReply>> probes;
    for (int i = 0; i < 8; ++i) {
      probes.push_back(
          std::async(std::launch::async, [&] { return client.ProbeArp("eth0", kClient, kServer, 3000ms); }));
    }
    ASSERT_TRUE(tarnwick::testing::PollUntil(
        [&] { return client.helperPid() > 0 && CommandOf(client.helperPid()) == "sleep"; }, 10s, 5ms));
    kill(client.helperPid(), SIGKILL);
    for (auto& probe : probes) {
      ASSERT_EQ(probe.wait_for(20s), std::future_status::ready) << "round " << round;
      EXPECT_FALSE(probe.get().available) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace tarnwick::platform
