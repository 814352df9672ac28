#pragma once

#include <memory>

#include "net/host_services.h"

namespace tarnwick::platform {

// The Windows backend over Winsock 2 and the IP Helper API. Binding the BOOTP
// port needs no elevation on Windows, so there is no helper process.
std::unique_ptr<net::HostServices> CreateWindowsHostServices();

}  // namespace tarnwick::platform
