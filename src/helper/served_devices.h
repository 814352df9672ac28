#pragma once

// Which devices the helper hands a BOOTP socket and ARP probes for: those the
// dialog would list (net::IsUsableAdapter, asked about facts read here with
// libc alone), and those an administrator names in kAllowedDevicesFile.

#include <string>

namespace tarnwick::helper {

#ifndef TARNWICK_HELPER_ALLOW_FILE
#define TARNWICK_HELPER_ALLOW_FILE "/etc/tarnwick/helper-adapters"
#endif

// One interface name a line; blank lines and lines starting with '#' are
// skipped. Read only while the file and its folder are root's and writable
// by nobody else, and the file is a regular one (not a link).
inline constexpr const char* kAllowedDevicesFile = TARNWICK_HELPER_ALLOW_FILE;

// 0 when the helper may serve `device`, else the errno to answer: ENODEV for
// no such device, EPERM for one it does not serve.
int CheckServedDevice(const std::string& device);

}  // namespace tarnwick::helper
