#include "helper/served_devices.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

#include "net/host_services.h"
#include "net/adapter_rule.h"
#include "platform/linux/unique_fd.h"

namespace tarnwick::helper {

namespace {

using platform::UniqueFd;

constexpr std::size_t kMaxAllowFileBytes = 64 * 1024;

std::string FirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// The first IPv4 address of the device; getifaddrs names a labelled
// secondary address by its label ("eth0:1"), which is still eth0's.
std::optional<net::Ipv4Address> FirstIpv4(const std::string& device) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<net::Ipv4Address> found;
  for (const ifaddrs* a = list; a && !found; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    const std::string_view listed = a->ifa_name;
    if (listed.substr(0, listed.find(':')) != device) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    std::uint8_t bytes[4];
    std::memcpy(bytes, &in->sin_addr.s_addr, 4);
    found = net::Ipv4Address(bytes[0], bytes[1], bytes[2], bytes[3]);
  }
  freeifaddrs(list);
  return found;
}

// The facts the catalogue's rule asks about, as the Linux backend reports
// them (platform/linux/adapters.cpp, through netlink and udev): the type from
// the link's hardware type and sysfs, up when up and running, the alias as the
// description, else "Virtual ..." for a software device. A link that sysfs
// does not show as this very device counts as virtual.
std::optional<net::AdapterInfo> ReadAdapter(const std::string& name) {
  const UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() || name.empty() || name.size() >= IFNAMSIZ) return std::nullopt;
  ifreq request{};
  std::memcpy(request.ifr_name, name.data(), name.size());
  // First the kernel: a name it knows holds no '/' and is no "." or "..".
  if (ioctl(fd.get(), SIOCGIFINDEX, &request) != 0) return std::nullopt;
  net::AdapterInfo info;
  info.interfaceIndex = static_cast<std::uint32_t>(request.ifr_ifindex);
  if (ioctl(fd.get(), SIOCGIFHWADDR, &request) != 0) return std::nullopt;
  const int hardwareType = request.ifr_hwaddr.sa_family;
  if (ioctl(fd.get(), SIOCGIFFLAGS, &request) != 0) return std::nullopt;
  const int flags = request.ifr_flags;

  const std::string dir = "/sys/class/net/" + name;
  const bool inSysfs = FirstLine(dir + "/ifindex") == std::to_string(info.interfaceIndex);
  char real[PATH_MAX];
  const bool isVirtual = !inSysfs || realpath(dir.c_str(), real) == nullptr ||
                         std::string_view(real).rfind("/sys/devices/virtual/", 0) == 0;
  const bool wireless = inSysfs && (Exists(dir + "/wireless") || Exists(dir + "/phy80211"));
  const std::string alias = inSysfs ? FirstLine(dir + "/ifalias") : std::string();

  info.interfaceType = hardwareType == ARPHRD_ETHER      ? (wireless ? net::kInterfaceWireless : net::kInterfaceEthernet)
                       : hardwareType == ARPHRD_LOOPBACK ? net::kInterfaceLoopback
                                                         : net::kInterfaceOther;
  info.operStatus = (flags & IFF_UP) && (flags & IFF_RUNNING) ? net::kOperUp : net::kOperDown;
  info.hardwareAddressLength = hardwareType == ARPHRD_ETHER ? 6 : 0;
  info.friendlyName = name;
  info.description = !alias.empty() ? alias : isVirtual ? "Virtual network adapter" : "Network adapter";
  info.firstUnicast = FirstIpv4(name);
  return info;
}

// Root's and writable by nobody else.
bool IsRootsOnly(const struct stat& st) { return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

bool AdministratorAllows(const std::string& device) {
  const std::string path = kAllowedDevicesFile;
  const std::string folder = path.substr(0, path.find_last_of('/'));
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !IsRootsOnly(st)) return false;
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !IsRootsOnly(st)) return false;
  std::string text;
  char block[4096];
  ssize_t got;
  while (text.size() < kMaxAllowFileBytes && (got = read(fd.get(), block, sizeof block)) > 0) {
    text.append(block, static_cast<std::size_t>(got));
  }
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (!line.empty() && line.front() != '#' && line == device) return true;
  }
  return false;
}

}  // namespace

int CheckServedDevice(const std::string& device) {
  const auto adapter = ReadAdapter(device);
  if (!adapter) return ENODEV;
  if (net::IsUsableAdapter(*adapter) || AdministratorAllows(device)) return 0;
  return EPERM;
}

}  // namespace tarnwick::helper
