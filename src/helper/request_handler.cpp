#include "helper/request_handler.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "helper/rights.h"
#include "helper/served_devices.h"
#include "platform/linux/arp_packet_probe.h"
#include "platform/linux/scoped_right.h"

namespace tarnwick::helper {

namespace {

using namespace platform;

constexpr std::uint16_t kBootpServerPort = 67;
constexpr std::chrono::milliseconds kProbeResend{100};

struct EthernetLink {
  int index = 0;
  ArpMac mac{};
};

// The device named `name` when it exists and is an Ethernet link, else the errno.
int FindEthernetLink(const std::string& name, EthernetLink& link) {
  const UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return errno;
  ifreq request{};
  std::memcpy(request.ifr_name, name.data(), std::min(name.size(), sizeof request.ifr_name - 1));
  if (ioctl(fd.get(), SIOCGIFINDEX, &request) != 0) return errno;
  link.index = request.ifr_ifindex;
  if (ioctl(fd.get(), SIOCGIFHWADDR, &request) != 0) return errno;
  if (request.ifr_hwaddr.sa_family != ARPHRD_ETHER) return ENODEV;
  std::copy_n(reinterpret_cast<const std::uint8_t*>(request.ifr_hwaddr.sa_data), 6, link.mac.begin());
  return 0;
}

// getifaddrs names a labelled secondary address by its label ("eth0:1"); it is still eth0's.
bool SameDevice(const std::string& device, std::string_view listed) {
  return listed.substr(0, listed.find(':')) == device;
}

bool DeviceHoldsAddress(const std::string& name, const Address& address) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool held = false;
  for (const ifaddrs* a = list; a && !held; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !SameDevice(name, a->ifa_name)) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    held = std::memcmp(&in->sin_addr.s_addr, address.data(), 4) == 0;
  }
  freeifaddrs(list);
  return held;
}

Answer Reply(const Request& request, int error) {
  Answer answer;
  answer.kind = request.kind;
  answer.id = request.id;
  answer.error = error;
  return answer;
}

}  // namespace

Answer OpenBootpSocket(const Request& request, UniqueFd& socketOut) {
  // Only ever on one named Ethernet device: a socket on every device could be
  // moved by its receiver to any of them (lo included) and hold port 67 there.
  EthernetLink link;
  if (request.device.empty()) return Reply(request, ENODEV);
  if (const int error = FindEthernetLink(request.device, link)) return Reply(request, error);
  if (const int error = CheckServedDevice(request.device)) return Reply(request, error);
  UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return Reply(request, errno);
  const std::string& device = request.device;
  // Set before the bind, where it needs no right; once set, changing it
  // needs cap_net_raw, which the receiver does not have.
  if (setsockopt(fd.get(), SOL_SOCKET, SO_BINDTODEVICE, device.c_str(), static_cast<socklen_t>(device.size())) != 0) {
    return Reply(request, errno);
  }
  const int on = 1;
  if (setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return Reply(request, errno);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(kBootpServerPort);
  int bound;
  {
    const ScopedRight right(Right::BindLowPort);
    bound = bind(fd.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any);
  }
  if (bound != 0) return Reply(request, errno);
  socketOut = std::move(fd);
  return Reply(request, 0);
}

Answer ProbeArp(const Request& request, const ProbeSlots& slots) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(request.timeoutMs);
  EthernetLink link;
  if (const int error = FindEthernetLink(request.device, link)) return Reply(request, error);
  if (const int error = CheckServedDevice(request.device)) return Reply(request, error);
  if (!DeviceHoldsAddress(request.device, request.sender)) return Reply(request, EADDRNOTAVAIL);
  // One of the user's slots for as long as the probe runs, waited for within its time.
  const auto slot = slots.Acquire(deadline);
  if (!slot) return Reply(request, EBUSY);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return Reply(request, ETIMEDOUT);

  UniqueFd fd;
  {
    const ScopedRight right(Right::RawPackets);
    fd.reset(OpenArpPacketSocket());
  }
  if (!fd.valid()) return Reply(request, errno);

  PacketProbe probe;
  probe.ifindex = link.index;
  probe.ourMac = link.mac;
  probe.ourIp = request.sender;
  probe.target = request.target;
  probe.timeout = left;
  probe.resend = kProbeResend;
  const PacketProbeOutcome outcome = RunPacketProbe(fd.get(), probe);
  Answer answer = Reply(request, outcome.error);
  answer.hardwareAddress = outcome.mac;
  return answer;
}

}  // namespace tarnwick::helper
