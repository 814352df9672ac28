#include "platform/windows/system_error.h"

#include <winsock2.h>
#include <windows.h>

namespace tarnwick::net::windows_host {

ErrorKind KindOfWindowsError(unsigned long error) {
  switch (error) {
    case 0: return ErrorKind::kOther;  // a failure without a code is still a failure
    case ERROR_ACCESS_DENIED:
    case WSAEACCES: return ErrorKind::kPermissionDenied;
    case WSAEADDRINUSE: return ErrorKind::kAddressInUse;
    case WSAEADDRNOTAVAIL: return ErrorKind::kAddressNotAvailable;
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NOT_FOUND:
    case ERROR_NO_DATA: return ErrorKind::kNoSuchDevice;
    // SendARP's own codes for "nobody answered" are the probe's to read
    // (arp_probe.cpp): elsewhere they mean other things.
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH: return ErrorKind::kUnreachable;
    case ERROR_TIMEOUT:
    case WAIT_TIMEOUT:
    case WSAETIMEDOUT: return ErrorKind::kTimedOut;
    case WSAEWOULDBLOCK: return ErrorKind::kWouldBlock;
    case ERROR_INVALID_PARAMETER:
    case WSAEINVAL: return ErrorKind::kInvalidArgument;
    case WSAECONNREFUSED: return ErrorKind::kConnectionRefused;
    case WSAECONNRESET:
    case WSAECONNABORTED: return ErrorKind::kConnectionReset;
    default: return ErrorKind::kOther;
  }
}

}  // namespace tarnwick::net::windows_host
