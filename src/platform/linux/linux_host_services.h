#pragma once

#include <memory>
#include <optional>
#include <string>

#include "net/host_services.h"

namespace tarnwick::platform {

// The Linux backend. With `helperPath`, binding the BOOTP port and the ARP
// probe are the work of that network helper (this process holds no rights);
// without one the process does them itself, as root does.
std::unique_ptr<net::HostServices> CreateLinuxHostServices(const std::optional<std::string>& helperPath);

}  // namespace tarnwick::platform
