/*
 * Converts between a dialog address field's 32-bit host-order value and the net library's address
 * type, both as a value and as dotted text.
 */
#include "server/ip_address_control.h"

namespace tarnwick::server {

std::string GetIpText(const IpAddressControl& control) {
  return net::Ipv4Text(net::Ipv4Address::FromHostOrder(control.GetAddress()));
}

void SetIpText(IpAddressControl& control, std::string_view text) {
  control.SetAddress(net::ParseIpv4(text).value_or(net::Ipv4Address{}).HostOrder());
}

net::Ipv4Address GetIpValue(const IpAddressControl& control) {
  return net::Ipv4Address::FromHostOrder(control.GetAddress());
}

}  // namespace tarnwick::server
