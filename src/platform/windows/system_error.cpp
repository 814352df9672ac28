#include "platform/windows/system_error.h"

#include <winsock2.h>
#include <windows.h>

namespace tarnwick::platform {

net::ErrorKind KindOfWindowsError(unsigned long error) {
  switch (error) {
    case 0: return net::ErrorKind::kOther;  // a failure without a code is still a failure
    case ERROR_ACCESS_DENIED:
    case WSAEACCES: return net::ErrorKind::kPermissionDenied;
    case WSAEADDRINUSE: return net::ErrorKind::kAddressInUse;
    case WSAEADDRNOTAVAIL: return net::ErrorKind::kAddressNotAvailable;
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NOT_FOUND:
    case ERROR_NO_DATA: return net::ErrorKind::kNoSuchDevice;
    // SendARP's own codes for "nobody answered" are the probe's to read
    // (arp_probe.cpp): elsewhere they mean other things.
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH: return net::ErrorKind::kUnreachable;
    case ERROR_TIMEOUT:
    case WAIT_TIMEOUT:
    case WSAETIMEDOUT: return net::ErrorKind::kTimedOut;
    case WSAEWOULDBLOCK: return net::ErrorKind::kWouldBlock;
    case ERROR_INVALID_PARAMETER:
    case WSAEINVAL: return net::ErrorKind::kInvalidArgument;
    case WSAECONNREFUSED: return net::ErrorKind::kConnectionRefused;
    case WSAECONNRESET:
    case WSAECONNABORTED: return net::ErrorKind::kConnectionReset;
    default: return net::ErrorKind::kOther;
  }
}

}  // namespace tarnwick::platform
