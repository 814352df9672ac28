#pragma once

// errno values turned into the error kinds of the host-services interface;
// the errno itself stays in the status for the diagnostic line.

#include "net/host_services.h"

namespace tarnwick::platform {

net::ErrorKind KindOfErrno(int error);

inline net::Status ErrnoStatus(const char* operation, int error) {
  return net::Status::Failed(operation, KindOfErrno(error), error);
}

template <typename T>
net::Result<T> ErrnoFailure(const char* operation, int error) {
  return net::Failure<T>(ErrnoStatus(operation, error));
}

}  // namespace tarnwick::platform
