#pragma once

// Windows error codes (Win32 and Winsock share one number space) turned into
// the error kinds of the host-services interface; the code itself stays in
// the status for the diagnostic line.

#include "net/host_services.h"

namespace tarnwick::platform {

net::ErrorKind KindOfWindowsError(unsigned long error);

inline net::Status WindowsStatus(const char* operation, unsigned long error) {
  return net::Status::Failed(operation, KindOfWindowsError(error), static_cast<int>(error));
}

template <typename T>
net::Result<T> WindowsFailure(const char* operation, unsigned long error) {
  return net::Failure<T>(WindowsStatus(operation, error));
}

}  // namespace tarnwick::platform
