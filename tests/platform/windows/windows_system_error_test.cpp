#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/windows/arp_probe.h"
#include "platform/windows/system_error.h"
#include "platform/windows/windows_host_services.h"

namespace tarnwick::platform {
namespace {

struct Mapping {
  unsigned long code;
  net::ErrorKind kind;
};

// Win32 and Winsock codes share one number space, so one table maps both.
TEST(WindowsSystemError, MapsWin32AndWinsockCodesOntoTheInterfaceKinds) {
  const Mapping cases[] = {
      {ERROR_ACCESS_DENIED, net::ErrorKind::kPermissionDenied},
      {WSAEACCES, net::ErrorKind::kPermissionDenied},  // port 67 held exclusively, or broadcast refused
      {WSAEADDRINUSE, net::ErrorKind::kAddressInUse},
      {WSAEADDRNOTAVAIL, net::ErrorKind::kAddressNotAvailable},
      {ERROR_NOT_FOUND, net::ErrorKind::kNoSuchDevice},
      // SendARP's "nobody answered" is read by the probe (SendArpStatus), not here.
      {ERROR_BAD_NET_NAME, net::ErrorKind::kOther},
      {ERROR_GEN_FAILURE, net::ErrorKind::kOther},
      {ERROR_NETWORK_UNREACHABLE, net::ErrorKind::kUnreachable},
      {WSAENETUNREACH, net::ErrorKind::kUnreachable},
      {WSAEHOSTUNREACH, net::ErrorKind::kUnreachable},
      {WSAETIMEDOUT, net::ErrorKind::kTimedOut},
      {ERROR_TIMEOUT, net::ErrorKind::kTimedOut},
      {WSAEWOULDBLOCK, net::ErrorKind::kWouldBlock},
      {WSAEINVAL, net::ErrorKind::kInvalidArgument},
      {ERROR_INVALID_PARAMETER, net::ErrorKind::kInvalidArgument},
      {ERROR_NOT_SUPPORTED, net::ErrorKind::kOther},
      {0, net::ErrorKind::kOther},  // a failure without a code is still a failure
  };
  for (const Mapping& c : cases) EXPECT_EQ(KindOfWindowsError(c.code), c.kind) << "code " << c.code;
}

TEST(WindowsSystemError, StatusKeepsTheCodeAndOperationForTheDiagnostic) {
  const net::Status status = WindowsStatus("bind", WSAEADDRINUSE);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.kind, net::ErrorKind::kAddressInUse);
  EXPECT_EQ(status.systemCode, WSAEADDRINUSE);
  EXPECT_STREQ(status.operation, "bind");
}

// "Nobody answered" is kTimedOut on every backend: the check whether an
// address is free reads that kind as "free", any other as "could not check".
TEST(WindowsSystemError, SendArpNoAnswerIsTimedOutAsOnLinux) {
  const Mapping cases[] = {
      {ERROR_BAD_NET_NAME, net::ErrorKind::kTimedOut},  // Vista and later: no ARP reply
      {ERROR_GEN_FAILURE, net::ErrorKind::kTimedOut},   // older systems: the same
      {ERROR_TIMEOUT, net::ErrorKind::kTimedOut},       // a reply after our time
      {ERROR_INVALID_PARAMETER, net::ErrorKind::kInvalidArgument},
      {ERROR_NETWORK_UNREACHABLE, net::ErrorKind::kUnreachable},
      {ERROR_NOT_FOUND, net::ErrorKind::kNoSuchDevice},
  };
  for (const Mapping& c : cases) {
    const net::Status status = SendArpStatus(c.code);
    EXPECT_EQ(status.kind, c.kind) << "code " << c.code;
    EXPECT_EQ(status.systemCode, static_cast<int>(c.code));
  }
  EXPECT_TRUE(SendArpStatus(NO_ERROR).ok());
}

// Binding port 67 needs no right on Windows: WSAEACCES there means that
// another program holds the port for itself, and the message must say that.
TEST(WindowsSystemError, RefusedPortMeansHeldExclusively) {
  EXPECT_EQ(KindOfWindowsError(WSAEACCES), net::ErrorKind::kPermissionDenied);
  EXPECT_EQ(CreateWindowsHostServices()->PortRefusalMeaning(), net::PortRefusal::kHeldExclusively);
}

}  // namespace
}  // namespace tarnwick::platform
