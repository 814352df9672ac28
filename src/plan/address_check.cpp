#include "plan/address_check.h"

namespace tarnwick::bootp {

namespace {

using net::Ipv4Address;
using net::Ipv4Text;

// A /31 or /32 subnet has no network and broadcast address of its own.
bool HasNetworkAndBroadcast(Ipv4Address mask) { return (~mask.HostOrder() & 0xffffffffu) >= 3; }

}  // namespace

bool IsContiguousMask(Ipv4Address mask) {
  const std::uint32_t inverted = ~mask.HostOrder();
  return (inverted & (inverted + 1)) == 0;
}

std::optional<std::string> FindWrongInput(const AddressInput& in) {
  const std::uint32_t ip = in.ip.HostOrder();
  const std::string ipText = Ipv4Text(in.ip);
  if (ip == 0 || ip == 0xffffffffu) return "The IP address " + ipText + " cannot be given to a device.";
  if ((ip >> 28) == 0xe) return "The IP address " + ipText + " is a multicast address and cannot be given to a device.";
  if ((ip >> 24) == 127) return "The IP address " + ipText + " is a loopback address and cannot be given to a device.";
  if (!IsContiguousMask(in.mask)) {
    return "The subnet mask " + Ipv4Text(in.mask) + " is not valid: its ones must come first, without gaps.";
  }
  if (HasNetworkAndBroadcast(in.mask)) {
    const std::uint32_t host = ip & ~in.mask.HostOrder();
    if (host == 0) return "The IP address " + ipText + " is the network address of its subnet.";
    if (host == (~in.mask.HostOrder() & 0xffffffffu)) {
      return "The IP address " + ipText + " is the broadcast address of its subnet.";
    }
  }
  if (!in.gateway.IsZero() && (in.gateway & in.mask) != (in.ip & in.mask)) {
    return "The gateway " + Ipv4Text(in.gateway) + " is outside the device's subnet " + Ipv4Text(in.ip & in.mask) +
           " (mask " + Ipv4Text(in.mask) + ").";
  }
  if (in.ip == in.server) return "The IP address " + ipText + " is this computer's own address on the adapter.";
  return std::nullopt;
}

std::optional<std::string> FindUnusualInput(const AddressInput& in) {
  if (!in.adapterMask || in.server.IsZero()) return std::nullopt;
  const Ipv4Address mask = *in.adapterMask;
  if ((in.ip & mask) == (in.server & mask)) return std::nullopt;
  return "The IP address " + Ipv4Text(in.ip) + " is outside the adapter's subnet " + Ipv4Text(in.server & mask) +
         " (mask " + Ipv4Text(mask) + "), so this computer may not reach the device there.\nWrite it anyway?";
}

}  // namespace tarnwick::bootp
