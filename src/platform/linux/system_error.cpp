#include "platform/linux/system_error.h"

#include <cerrno>

namespace tarnwick::net::linux_host {

ErrorKind KindOfErrno(int error) {
  switch (error) {
    case 0: return ErrorKind::kOther;  // a failure without a code is still a failure
    case EACCES:
    case EPERM: return ErrorKind::kPermissionDenied;
    case EADDRINUSE: return ErrorKind::kAddressInUse;
    case EADDRNOTAVAIL: return ErrorKind::kAddressNotAvailable;
    case ENODEV:
    case ENXIO: return ErrorKind::kNoSuchDevice;
    case ENETUNREACH:
    case EHOSTUNREACH: return ErrorKind::kUnreachable;
    case ETIMEDOUT: return ErrorKind::kTimedOut;
    case EAGAIN: return ErrorKind::kWouldBlock;
    case EINVAL: return ErrorKind::kInvalidArgument;
    case ECONNREFUSED: return ErrorKind::kConnectionRefused;
    case ECONNRESET:
    case EPIPE: return ErrorKind::kConnectionReset;
    default: return ErrorKind::kOther;
  }
}

}  // namespace tarnwick::net::linux_host
