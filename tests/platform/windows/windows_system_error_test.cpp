#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/windows/system_error.h"

namespace tarnwick::net::windows_host {
namespace {

struct Mapping {
  unsigned long code;
  ErrorKind kind;
};

// Win32 and Winsock codes share one number space, so one table maps both.
TEST(WindowsSystemError, MapsWin32AndWinsockCodesOntoTheInterfaceKinds) {
  const Mapping cases[] = {
      {ERROR_ACCESS_DENIED, ErrorKind::kPermissionDenied},
      {WSAEACCES, ErrorKind::kPermissionDenied},  // port 67 held exclusively, or broadcast refused
      {WSAEADDRINUSE, ErrorKind::kAddressInUse},
      {WSAEADDRNOTAVAIL, ErrorKind::kAddressNotAvailable},
      {ERROR_NOT_FOUND, ErrorKind::kNoSuchDevice},
      {ERROR_BAD_NET_NAME, ErrorKind::kUnreachable},  // SendARP: no answer
      {ERROR_GEN_FAILURE, ErrorKind::kUnreachable},   // SendARP: not on the link
      {WSAENETUNREACH, ErrorKind::kUnreachable},
      {WSAEHOSTUNREACH, ErrorKind::kUnreachable},
      {WSAETIMEDOUT, ErrorKind::kTimedOut},
      {ERROR_TIMEOUT, ErrorKind::kTimedOut},
      {WSAEWOULDBLOCK, ErrorKind::kWouldBlock},
      {WSAEINVAL, ErrorKind::kInvalidArgument},
      {ERROR_INVALID_PARAMETER, ErrorKind::kInvalidArgument},
      {ERROR_NOT_SUPPORTED, ErrorKind::kOther},
      {0, ErrorKind::kOther},  // a failure without a code is still a failure
  };
  for (const Mapping& c : cases) EXPECT_EQ(KindOfWindowsError(c.code), c.kind) << "code " << c.code;
}

TEST(WindowsSystemError, StatusKeepsTheCodeAndOperationForTheDiagnostic) {
  const Status status = WindowsStatus("bind", WSAEADDRINUSE);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.kind, ErrorKind::kAddressInUse);
  EXPECT_EQ(status.systemCode, WSAEADDRINUSE);
  EXPECT_STREQ(status.operation, "bind");
}

}  // namespace
}  // namespace tarnwick::net::windows_host
