#pragma once

// The adapter list: netlink records joined with what sysfs, the udev hardware
// database and the driver tell about each device.

#include <string>
#include <vector>

#include "net/host_services.h"
#include "platform/linux/netlink.h"

namespace tarnwick::platform {

// What the system knows of the device behind a link, beyond netlink.
struct DeviceFacts {
  bool inSysfs = false;   // /sys shows this very link (same index)
  bool isVirtual = false;  // a software device: its sysfs path lies under /sys/devices/virtual
  bool wireless = false;
  std::string vendor;  // udev hardware database
  std::string model;
  std::string driver;
};

DeviceFacts ReadDeviceFacts(const LinkRecord& link);

// The adapter's description: its alias when set; for a software device a text
// beginning with "Virtual"; otherwise vendor and model, else the driver name.
std::string DescribeLink(const LinkRecord& link, const DeviceFacts& facts);

// What a software device is, for the operator ("veth", "bridge", "VPN
// tunnel (tun/tap)"); empty for hardware.
std::string VirtualKindOf(const LinkRecord& link, const DeviceFacts& facts);

std::uint32_t InterfaceTypeOf(const LinkRecord& link, const DeviceFacts& facts);
// Up when the kernel says so, or when a driver that cannot tell reports an
// unknown state for a link that is up and running.
std::uint32_t OperStatusOf(const LinkRecord& link);

// One AdapterInfo per link, in the order of `links`.
std::vector<net::AdapterInfo> BuildAdapters(const std::vector<LinkRecord>& links,
                                       const std::vector<AddressRecord>& addresses,
                                       const std::vector<GatewayRecord>& gateways);

}  // namespace tarnwick::platform
