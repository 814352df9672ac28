/*
 * Checks that OpenServerPort, run against FakeHostServices, either returns one socket bound to the
 * adapter address on wire::kServerPort with broadcast and the boot request filter enabled, or
 * reports which step failed. The second test makes one host operation fail at a time with a chosen
 * error kind. It then expects a null socket, the matching ServerPortStep, and the host's error
 * kind passed through unchanged in status.kind. ok() and failedStep are read together: success
 * pairs with ServerPortStep::kNone.
 */
#include "server/server_port.h"

#include <gtest/gtest.h>

#include "support/fake_host_services.h"
#include "wire/bootp_message.h"

namespace tarnwick::server {
namespace {

using testing::FakeHostServices;
using Op = FakeHostServices::Op;

const net::Ipv4Address kAdapter(192, 168, 0, 1);

TEST(ServerPort, OpensPort67OnTheAdapterWithBroadcastsAndTheFilter) {
  FakeHostServices host;
  const OpenedServerPort opened = OpenServerPort(host, kAdapter);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened.failedStep, ServerPortStep::kNone);
  ASSERT_EQ(host.sockets().size(), 1u);
  const auto& socket = *host.sockets()[0];
  EXPECT_EQ(socket.boundAddress, kAdapter);
  EXPECT_EQ(socket.boundPort, wire::kServerPort);
  EXPECT_TRUE(socket.broadcast);
  EXPECT_TRUE(socket.bootRequestFilter);
}

// Each step that fails is named with its own error kind, and no socket is
// handed out half made.
TEST(ServerPort, AFailedStepIsNamedAndLeavesNoSocket) {
  // One scripted failure: the host operation made to fail, the error kind it reports, and the step
  // OpenServerPort must name for it.
  struct Case {
    Op op;
    net::ErrorKind kind;
    ServerPortStep step;
  };
  // Bind appears twice with different kinds, so the step is fixed by the operation while the kind
  // is copied from the host.
  for (const Case& c : {Case{Op::CreateSocket, net::ErrorKind::kOther, ServerPortStep::kCreate},
                        Case{Op::Bind, net::ErrorKind::kAddressInUse, ServerPortStep::kBind},
                        Case{Op::Bind, net::ErrorKind::kNoSuchDevice, ServerPortStep::kBind},
                        Case{Op::EnableBroadcast, net::ErrorKind::kPermissionDenied,
                             ServerPortStep::kEnableBroadcast}}) {
    // A fresh fake per case, so a failure scripted for one case never leaks into the next.
    FakeHostServices host;
    host.Fail(c.op, c.kind);
    const OpenedServerPort opened = OpenServerPort(host, kAdapter);
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(opened.socket, nullptr);
    EXPECT_EQ(opened.failedStep, c.step);
    EXPECT_EQ(opened.status.kind, c.kind);
  }
}

}  // namespace
}  // namespace tarnwick::server
