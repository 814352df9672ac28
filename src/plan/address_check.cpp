#include "plan/address_check.h"

namespace tarnwick::plan {

namespace {

using net::Ipv4Address;
using net::Ipv4Text;

std::uint32_t HostBits(net::Ipv4Address mask) { return ~mask.HostOrder(); }

}  // namespace

std::optional<int> MaskPrefixLength(net::Ipv4Address mask) {
  const std::uint32_t value = mask.HostOrder();
  const std::uint32_t inverted = ~value;
  // Contiguous: the host part is a run of ones from the low end.
  if ((inverted & (inverted + 1)) != 0) return std::nullopt;
  int prefix = 0;
  for (std::uint32_t bit = 0x80000000u; bit != 0 && (value & bit); bit >>= 1) ++prefix;
  return prefix;
}

AddressFault CheckHostAddress(net::Ipv4Address address) {
  const std::uint32_t ip = address.HostOrder();
  if ((ip >> 24) == 0) return AddressFault::kThisNetwork;
  if (ip == 0xffffffffu) return AddressFault::kLimitedBroadcast;
  if ((ip >> 24) == 127) return AddressFault::kLoopback;
  if ((ip >> 28) == 0xe) return AddressFault::kMulticast;
  if ((ip >> 28) == 0xf) return AddressFault::kReserved;
  return AddressFault::kNone;
}

// Each step returns at once, so faults come in the header's order. The steps after the prefix test
// can rely on a contiguous mask of /1 to /31.
AddressFault CheckDeviceAddresses(const DeviceAddresses& device, std::optional<net::Ipv4Address> server) {
  if (const AddressFault fault = CheckHostAddress(device.ip); fault != AddressFault::kNone) return fault;

  const auto prefix = MaskPrefixLength(device.mask);
  if (!prefix) return AddressFault::kMaskNotContiguous;
  // A /32 puts nothing on the device's link, not even the server beside it
  // (and no gateway could be reached); a /0 puts the whole Internet there.
  if (*prefix < 1 || *prefix > 31) return AddressFault::kMaskLeavesNoSubnet;

  // A /31 has no network or broadcast address (RFC 3021).
  const std::uint32_t hostBits = HostBits(device.mask);
  const auto reserved = [&](net::Ipv4Address a, AddressFault network, AddressFault broadcast) {
    if (*prefix == 31) return AddressFault::kNone;
    const std::uint32_t host = a.HostOrder() & hostBits;
    if (host == 0) return network;
    if (host == hostBits) return broadcast;
    return AddressFault::kNone;
  };
  if (const auto fault = reserved(device.ip, AddressFault::kNetworkAddress, AddressFault::kBroadcastAddress);
      fault != AddressFault::kNone) {
    return fault;
  }
  if (device.gateway) {
    const net::Ipv4Address gateway = *device.gateway;
    // Compares networks under the device's mask. This test comes before the equality test, so a
    // gateway equal to the device passes it and is reported as kGatewayIsDevice.
    if ((gateway & device.mask) != (device.ip & device.mask)) return AddressFault::kGatewayOutside;
    if (gateway == device.ip) return AddressFault::kGatewayIsDevice;
    if (const auto fault =
            reserved(gateway, AddressFault::kGatewayNetworkAddress, AddressFault::kGatewayBroadcastAddress);
        fault != AddressFault::kNone) {
      return fault;
    }
  }
  // This is checked only when the adapter's address is known; a call without a server skips it.
  if (server && *server == device.ip) return AddressFault::kServersOwnAddress;
  return AddressFault::kNone;
}

std::string FaultSentence(AddressFault fault, const DeviceAddresses& device) {
  const std::string ip = Ipv4Text(device.ip);
  const std::string mask = Ipv4Text(device.mask);
  // Empty when there is no gateway. Only the gateway faults use it, and CheckDeviceAddresses gives
  // those only when a gateway is set.
  const std::string gateway = device.gateway ? Ipv4Text(*device.gateway) : std::string();
  switch (fault) {
    case AddressFault::kNone:
      return {};
    case AddressFault::kThisNetwork:
    case AddressFault::kLimitedBroadcast:
      return "The IP address " + ip + " cannot be given to a device.";
    case AddressFault::kLoopback:
      return "The IP address " + ip + " is a loopback address and cannot be given to a device.";
    case AddressFault::kMulticast:
      return "The IP address " + ip + " is a multicast address and cannot be given to a device.";
    case AddressFault::kReserved:
      return "The IP address " + ip + " is a reserved address (240.0.0.0/4) and cannot be given to a device.";
    case AddressFault::kMaskNotContiguous:
      return "The subnet mask " + mask + " is not valid: its ones must come first, without gaps.";
    case AddressFault::kMaskLeavesNoSubnet:
      return "The subnet mask " + mask + " leaves the device no subnet to share with this computer: use /1 to /31.";
    case AddressFault::kNetworkAddress:
      return "The IP address " + ip + " is the network address of its subnet.";
    case AddressFault::kBroadcastAddress:
      return "The IP address " + ip + " is the broadcast address of its subnet.";
    case AddressFault::kGatewayOutside:
      // The subnet is named by the device's network address, the ip with its host bits cleared.
      return "The gateway " + gateway + " is outside the device's subnet " + Ipv4Text(device.ip & device.mask) +
             " (mask " + mask + ").";
    case AddressFault::kGatewayIsDevice:
      return "The gateway " + gateway + " is the device's own address.";
    case AddressFault::kGatewayNetworkAddress:
      return "The gateway " + gateway + " is the network address of the device's subnet.";
    case AddressFault::kGatewayBroadcastAddress:
      return "The gateway " + gateway + " is the broadcast address of the device's subnet.";
    case AddressFault::kServersOwnAddress:
      return "The IP address " + ip + " is this computer's own address on the adapter.";
  }
  // Reached only for a value outside the enumerators.
  return {};
}

// Words only the five faults CheckHostAddress can give; every other fault gives an empty string.
std::string DnsServerFaultSentence(AddressFault fault, net::Ipv4Address server) {
  const std::string dns = "The DNS server " + Ipv4Text(server);
  switch (fault) {
    case AddressFault::kThisNetwork:
    case AddressFault::kLimitedBroadcast:
      return dns + " is no address a device can ask.";
    case AddressFault::kLoopback:
      return dns + " is a loopback address: a device would ask itself.";
    case AddressFault::kMulticast:
      return dns + " is a multicast address: a device can't ask it.";
    case AddressFault::kReserved:
      return dns + " is a reserved address (240.0.0.0/4): a device can't ask it.";
    default:
      return {};  // the other faults concern a device's own addresses
  }
}

std::optional<std::string> FindWrongInput(const AddressInput& in) {
  DeviceAddresses device{in.ip, in.mask, std::nullopt};
  if (!in.gateway.IsZero()) device.gateway = in.gateway;
  const auto server = in.server.IsZero() ? std::nullopt : std::optional<net::Ipv4Address>(in.server);
  const AddressFault fault = CheckDeviceAddresses(device, server);
  if (fault == AddressFault::kNone) return std::nullopt;
  return FaultSentence(fault, device);
}

std::optional<std::string> FindUnusualInput(const AddressInput& in) {
  // Needs both the adapter's mask and its address; without either there is nothing to compare, and
  // the input counts as ordinary.
  if (!in.adapterMask || in.server.IsZero()) return std::nullopt;
  const net::Ipv4Address mask = *in.adapterMask;
  if ((in.ip & mask) == (in.server & mask)) return std::nullopt;
  return "The IP address " + Ipv4Text(in.ip) + " is outside the adapter's subnet " + Ipv4Text(in.server & mask) +
         " (mask " + Ipv4Text(mask) + "), so this computer may not reach the device there.\nWrite it anyway?";
}

}  // namespace tarnwick::plan
