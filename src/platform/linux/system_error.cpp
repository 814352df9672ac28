/*
 * Maps an errno value onto the host-services error kinds. Related codes fold together (EACCES and
 * EPERM, ENODEV and ENXIO, ECONNRESET and EPIPE). Any unlisted code falls to kOther.
 */
#include "platform/linux/system_error.h"

#include <cerrno>

namespace tarnwick::platform {

net::ErrorKind KindOfErrno(int error) {
  switch (error) {
    case 0: return net::ErrorKind::kOther;  // a failure without a code is still a failure
    case EACCES:
    case EPERM: return net::ErrorKind::kPermissionDenied;
    case EADDRINUSE: return net::ErrorKind::kAddressInUse;
    case EADDRNOTAVAIL: return net::ErrorKind::kAddressNotAvailable;
    case ENODEV:
    case ENXIO: return net::ErrorKind::kNoSuchDevice;
    case ENETUNREACH:
    case EHOSTUNREACH: return net::ErrorKind::kUnreachable;
    case ETIMEDOUT: return net::ErrorKind::kTimedOut;
    case EAGAIN: return net::ErrorKind::kWouldBlock;
    case EINVAL: return net::ErrorKind::kInvalidArgument;
    case ECONNREFUSED: return net::ErrorKind::kConnectionRefused;
    case ECONNRESET:
    case EPIPE: return net::ErrorKind::kConnectionReset;
    default: return net::ErrorKind::kOther;
  }
}

}  // namespace tarnwick::platform
