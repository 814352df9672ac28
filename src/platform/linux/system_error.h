#pragma once

// errno values turned into the error kinds of the host-services interface;
// the errno itself stays in the status for the diagnostic line.

#include "net/host_services.h"

namespace tarnwick::net::linux_host {

ErrorKind KindOfErrno(int error);

inline Status ErrnoStatus(const char* operation, int error) {
  return Status::Failed(operation, KindOfErrno(error), error);
}

template <typename T>
Result<T> ErrnoFailure(const char* operation, int error) {
  return Failure<T>(ErrnoStatus(operation, error));
}

}  // namespace tarnwick::net::linux_host
