/*
 * Checks that ErrnoStatus turns an errno value from a failed call into a failed net::Status whose
 * kind is chosen from the code and whose systemCode keeps the raw value. It also checks that
 * net::Describe prints the operation and the kind, and the code only when the status carries one.
 */
#include "platform/linux/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tarnwick::platform {
namespace {

// One row of the table: the errno value fed in and the kind it must map to.
struct ErrnoCase {
  int error;
  net::ErrorKind kind;
};

class KindOfErrnoTest : public ::testing::TestWithParam<ErrnoCase> {};

// The operation name stays "bind" in every row, so the rows differ only in the code.
TEST_P(KindOfErrnoTest, MapsTheCodeAndKeepsItForTheLog) {
  const net::Status status = ErrnoStatus("bind", GetParam().error);
  EXPECT_EQ(status.kind, GetParam().kind);
  EXPECT_EQ(status.systemCode, GetParam().error);
  EXPECT_FALSE(status.ok());
}

// EACCES and EPERM share one kind, as do ENETUNREACH and EHOSTUNREACH. EMFILE has no kind of its
// own and falls to kOther, and a zero code still gives a failed status.
INSTANTIATE_TEST_SUITE_P(
    Codes, KindOfErrnoTest,
    ::testing::Values(ErrnoCase{EACCES, net::ErrorKind::kPermissionDenied}, ErrnoCase{EPERM, net::ErrorKind::kPermissionDenied},
                      ErrnoCase{EADDRINUSE, net::ErrorKind::kAddressInUse},
                      ErrnoCase{EADDRNOTAVAIL, net::ErrorKind::kAddressNotAvailable},
                      ErrnoCase{ENODEV, net::ErrorKind::kNoSuchDevice}, ErrnoCase{ENETUNREACH, net::ErrorKind::kUnreachable},
                      ErrnoCase{EHOSTUNREACH, net::ErrorKind::kUnreachable}, ErrnoCase{ETIMEDOUT, net::ErrorKind::kTimedOut},
                      ErrnoCase{EAGAIN, net::ErrorKind::kWouldBlock}, ErrnoCase{EINVAL, net::ErrorKind::kInvalidArgument},
                      ErrnoCase{EMFILE, net::ErrorKind::kOther},
                      // A failure that left no code is a failure all the same.
                      ErrnoCase{0, net::ErrorKind::kOther}));

// A status built from an errno shows the code in parentheses. One built with Status::Failed
// carries no code, so its text ends after the kind.
TEST(DescribeStatus, NamesOperationKindAndCode) {
  EXPECT_EQ(net::Describe(ErrnoStatus("bind", EADDRINUSE)),
            "bind: address in use (system code " + std::to_string(EADDRINUSE) + ")");
  EXPECT_EQ(net::Describe(net::Status::Failed("arp", net::ErrorKind::kTimedOut)), "arp: timed out");
}

}  // namespace
}  // namespace tarnwick::platform
