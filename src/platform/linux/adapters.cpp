/*
 * Builds the adapter list from link, address and gateway records. For each link, ReadDeviceFacts
 * gathers what sysfs, ethtool and the udev hardware database tell of the device; sysfs is used
 * only when its ifindex matches the link's. DescribeLink, VirtualKindOf, InterfaceTypeOf and
 * OperStatusOf then turn the link and those facts into an adapter's fields. BuildAdapters also
 * takes the link's first address and its lowest-metric gateway.
 */
#include "platform/linux/adapters.h"

#include <libudev.h>
#include <linux/ethtool.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/linux/unique_fd.h"

namespace tarnwick::platform {

namespace {

namespace fs = std::filesystem;

constexpr const char* kVirtualDevicesRoot = "/sys/devices/virtual/";

std::string DriverFromEthtool(const std::string& name) {
  // ifr_name holds IFNAMSIZ bytes with the terminator; the zeroed request keeps a shorter name
  // terminated, and a longer one gives no driver.
  if (name.size() >= IFNAMSIZ) return {};
  // The ioctl needs a socket only as a handle; an AF_INET datagram socket serves.
  const UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  ethtool_drvinfo info{};
  info.cmd = ETHTOOL_GDRVINFO;
  ifreq request{};
  std::memcpy(request.ifr_name, name.c_str(), name.size());
  request.ifr_data = reinterpret_cast<char*>(&info);
  const bool ok = ioctl(fd.get(), SIOCETHTOOL, &request) == 0;
  // A driver name that fills the array has no terminator, so strnlen bounds the copy.
  return ok ? std::string(info.driver, strnlen(info.driver, sizeof info.driver)) : std::string();
}

// Vendor and model from the udev hardware database: the properties udevd
// stored for the link, else a lookup of the parent device's modalias.
void ReadHardwareDatabase(const std::string& name, DeviceFacts& facts) {
  udev* context = udev_new();
  if (!context) return;
  if (udev_device* device = udev_device_new_from_subsystem_sysname(context, "net", name.c_str())) {
    auto property = [&](const char* key) {
      const char* value = udev_device_get_property_value(device, key);
      return std::string(value ? value : "");
    };
    facts.vendor = property("ID_VENDOR_FROM_DATABASE");
    facts.model = property("ID_MODEL_FROM_DATABASE");
    // The parent is valid only until the device is unreferenced below, so its modalias is used
    // before that.
    udev_device* parent = udev_device_get_parent(device);  // owned by device
    const char* modalias = parent ? udev_device_get_sysattr_value(parent, "modalias") : nullptr;
    // The lookup runs only when the stored properties gave neither vendor nor model.
    if (facts.vendor.empty() && facts.model.empty() && modalias) {
      if (udev_hwdb* hwdb = udev_hwdb_new(context)) {
        udev_list_entry* entry;
        // A key that repeats in the list leaves its last value.
        udev_list_entry_foreach(entry, udev_hwdb_get_properties_list_entry(hwdb, modalias, 0)) {
          const std::string key = udev_list_entry_get_name(entry);
          const char* value = udev_list_entry_get_value(entry);
          if (key == "ID_VENDOR_FROM_DATABASE" && value) facts.vendor = value;
          if (key == "ID_MODEL_FROM_DATABASE" && value) facts.model = value;
        }
        udev_hwdb_unref(hwdb);
      }
    }
    udev_device_unref(device);
  }
  udev_unref(context);
}

}  // namespace

DeviceFacts ReadDeviceFacts(const LinkRecord& link) {
  DeviceFacts facts;
  const fs::path dir = fs::path("/sys/class/net") / link.name;
  std::error_code error;
  // A process that entered another network namespace without remounting /sys
  // sees the host's devices there: trust sysfs only when the index agrees.
  std::ifstream indexFile(dir / "ifindex");
  std::uint32_t index = 0;
  // A missing or unreadable ifindex file fails the read and leaves inSysfs false, as does an index
  // of 7 for a link of index 3.
  facts.inSysfs = !link.name.empty() && (indexFile >> index) && index == link.index;
  if (facts.inSysfs) {
    // canonical resolves the link's symlink to its device path; an error leaves the device counted
    // as not virtual.
    const fs::path real = fs::canonical(dir, error);
    facts.isVirtual = !error && real.string().rfind(kVirtualDevicesRoot, 0) == 0;
    facts.wireless = fs::exists(dir / "wireless", error) || fs::exists(dir / "phy80211", error);
    // Virtual devices are not looked up in the hardware database.
    if (!facts.isVirtual) ReadHardwareDatabase(link.name, facts);
  } else {
    // Without sysfs, netlink still names the kind of every software device.
    facts.isVirtual = !link.kind.empty();
  }
  // ethtool works without sysfs; the driver symlink is read only when sysfs is trusted and ethtool
  // gave nothing.
  facts.driver = DriverFromEthtool(link.name);
  if (facts.driver.empty() && facts.inSysfs) {
    const fs::path driver = fs::read_symlink(dir / "device" / "driver", error);
    // A symlink ending in drivers/foo gives "foo".
    if (!error) facts.driver = driver.filename().string();
  }
  return facts;
}

std::string DescribeLink(const LinkRecord& link, const DeviceFacts& facts) {
  // An alias on the link takes precedence over every other fact.
  if (!link.alias.empty()) return link.alias;
  const std::string& driver = !facts.driver.empty() ? facts.driver : link.kind;
  if (facts.isVirtual) {
    return driver.empty() ? "Virtual network adapter" : "Virtual network adapter (" + driver + ")";
  }
  // With vendor "X", no model and driver "d", the driver is chosen: "d".
  if (!facts.vendor.empty() && !facts.model.empty()) return facts.vendor + " " + facts.model;
  if (!facts.model.empty()) return facts.model;
  if (!driver.empty()) return driver;
  if (!facts.vendor.empty()) return facts.vendor;
  return "Network adapter";
}

std::string VirtualKindOf(const LinkRecord& link, const DeviceFacts& facts) {
  if (!facts.isVirtual) return {};
  // The link's kind takes precedence over the driver name.
  const std::string& kind = !link.kind.empty() ? link.kind : facts.driver;
  if (kind == "tun") return "VPN tunnel (tun/tap)";
  if (kind == "wireguard") return "WireGuard VPN";
  return kind;
}

std::uint32_t InterfaceTypeOf(const LinkRecord& link, const DeviceFacts& facts) {
  switch (link.arpType) {
    // Without sysfs, wireless stays false, so an Ethernet-framed link counts as Ethernet.
    case ARPHRD_ETHER: return facts.wireless ? net::kInterfaceWireless : net::kInterfaceEthernet;
    case ARPHRD_LOOPBACK: return net::kInterfaceLoopback;
    default: return net::kInterfaceOther;
  }
}

std::uint32_t OperStatusOf(const LinkRecord& link) {
  if (link.operState == IF_OPER_UP) return net::kOperUp;
  // Drivers that can't tell carrier report "unknown"; such a link that is
  // administratively up and running does carry traffic.
  if (link.operState == IF_OPER_UNKNOWN && (link.flags & IFF_UP) && (link.flags & IFF_RUNNING)) return net::kOperUp;
  // Every other state, dormant or lower layer down among them, counts as down.
  return net::kOperDown;
}

std::vector<net::AdapterInfo> BuildAdapters(const std::vector<LinkRecord>& links,
                                       const std::vector<AddressRecord>& addresses,
                                       const std::vector<GatewayRecord>& gateways) {
  std::vector<net::AdapterInfo> adapters;
  adapters.reserve(links.size());
  for (const LinkRecord& link : links) {
    const DeviceFacts facts = ReadDeviceFacts(link);
    net::AdapterInfo info;
    info.interfaceIndex = link.index;
    info.interfaceType = InterfaceTypeOf(link, facts);
    info.operStatus = OperStatusOf(link);
    info.hardwareAddressLength = static_cast<std::uint32_t>(link.hardwareAddress.size());
    info.friendlyName = link.name;
    info.description = DescribeLink(link, facts);
    info.kind = VirtualKindOf(link, facts);
    // The first matching address in the given order becomes firstUnicast; with no match it stays
    // unset.
    for (const AddressRecord& address : addresses) {
      if (address.index == link.index) {
        info.firstUnicast = address.address;
        break;
      }
    }
    const GatewayRecord* best = nullptr;
    for (const GatewayRecord& gateway : gateways) {
      // The strict comparison keeps the earlier gateway on equal metrics; of metrics 100 and 50,
      // the 50 wins.
      if (gateway.index == link.index && (!best || gateway.metric < best->metric)) best = &gateway;
    }
    if (best) info.firstGateway = best->gateway;
    adapters.push_back(std::move(info));
  }
  return adapters;
}

}  // namespace tarnwick::platform
