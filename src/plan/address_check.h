#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/ipv4.h"

namespace tarnwick::plan {

// The addresses a device is to get.
struct DeviceAddresses {
  net::Ipv4Address ip;
  net::Ipv4Address mask;
  std::optional<net::Ipv4Address> gateway;  // none: no router
};

// Why a device can't work with its addresses: the one rule of Write, plan
// rows and relation entries, each of which words the reason its own way.
enum class AddressFault : std::uint8_t {
  kNone,
  kThisNetwork,       // 0.0.0.0/8, the "this network" block (0.0.0.0 itself too)
  kLimitedBroadcast,  // 255.255.255.255
  kLoopback,          // 127.0.0.0/8
  kMulticast,         // 224.0.0.0/4
  kReserved,          // 240.0.0.0/4, reserved for future use (RFC 1112)
  kMaskNotContiguous,
  kMaskLeavesNoSubnet,  // /0, or /32: no room for a device beside the server
  kNetworkAddress,      // of the device's subnet (below /31)
  kBroadcastAddress,
  kGatewayOutside,  // not in the device's subnet
  kGatewayIsDevice,
  kGatewayNetworkAddress,
  kGatewayBroadcastAddress,
  kServersOwnAddress,  // the adapter's own address (Write only knows it)
};

// The first fault, in the order above; kNone when the addresses may be given.
// `server`, when known, is the address of the adapter that answers.
AddressFault CheckDeviceAddresses(const DeviceAddresses& device, std::optional<net::Ipv4Address> server = std::nullopt);

// The first five faults above (kThisNetwork to kReserved): whether a device
// can hold `address` or reach a host there. CheckDeviceAddresses starts with
// it for the device's own address; a DNS server a device is handed passes it.
AddressFault CheckHostAddress(net::Ipv4Address address);

// A fault as a sentence for a warning box (Write and the relation list).
std::string FaultSentence(AddressFault fault, const DeviceAddresses& device);
// A DNS server's fault (CheckHostAddress) as such a sentence.
std::string DnsServerFaultSentence(AddressFault fault, net::Ipv4Address server);

// Prefix length of a contiguous mask; none for a mask with holes.
std::optional<int> MaskPrefixLength(net::Ipv4Address mask);

// What the operator typed for a Write, with what the program knows of the
// adapter it answers on.
struct AddressInput {
  net::Ipv4Address ip;
  net::Ipv4Address mask;
  net::Ipv4Address gateway;  // 0.0.0.0: no router
  net::Ipv4Address server;   // the adapter's own address; 0.0.0.0: none
  std::optional<net::Ipv4Address> adapterMask;
};

// Why the input can never work (CheckDeviceAddresses), in a sentence for a
// warning box; nothing when it may be sent.
std::optional<std::string> FindWrongInput(const AddressInput& input);

// Why the input is merely unusual (the device would land outside the
// adapter's subnet), as a question whether to write anyway; nothing when it
// is ordinary.
std::optional<std::string> FindUnusualInput(const AddressInput& input);

}  // namespace tarnwick::plan
