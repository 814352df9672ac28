#include "platform/linux/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tarnwick::net::linux_host {
namespace {

struct ErrnoCase {
  int error;
  ErrorKind kind;
};

class KindOfErrnoTest : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(KindOfErrnoTest, MapsTheCodeAndKeepsItForTheLog) {
  const Status status = ErrnoStatus("bind", GetParam().error);
  EXPECT_EQ(status.kind, GetParam().kind);
  EXPECT_EQ(status.systemCode, GetParam().error);
  EXPECT_FALSE(status.ok());
}

INSTANTIATE_TEST_SUITE_P(
    Codes, KindOfErrnoTest,
    ::testing::Values(ErrnoCase{EACCES, ErrorKind::kPermissionDenied}, ErrnoCase{EPERM, ErrorKind::kPermissionDenied},
                      ErrnoCase{EADDRINUSE, ErrorKind::kAddressInUse},
                      ErrnoCase{EADDRNOTAVAIL, ErrorKind::kAddressNotAvailable},
                      ErrnoCase{ENODEV, ErrorKind::kNoSuchDevice}, ErrnoCase{ENETUNREACH, ErrorKind::kUnreachable},
                      ErrnoCase{EHOSTUNREACH, ErrorKind::kUnreachable}, ErrnoCase{ETIMEDOUT, ErrorKind::kTimedOut},
                      ErrnoCase{EAGAIN, ErrorKind::kWouldBlock}, ErrnoCase{EINVAL, ErrorKind::kInvalidArgument},
                      ErrnoCase{EMFILE, ErrorKind::kOther},
                      // A failure that left no code is a failure all the same.
                      ErrnoCase{0, ErrorKind::kOther}));

TEST(DescribeStatus, NamesOperationKindAndCode) {
  EXPECT_EQ(Describe(ErrnoStatus("bind", EADDRINUSE)),
            "bind: address in use (system code " + std::to_string(EADDRINUSE) + ")");
  EXPECT_EQ(Describe(Status::Failed("arp", ErrorKind::kTimedOut)), "arp: timed out");
}

}  // namespace
}  // namespace tarnwick::net::linux_host
