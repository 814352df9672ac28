#pragma once

#include <optional>
#include <string>
#include <vector>

#include "enip/configuration_control.h"
#include "net/ipv4.h"
#include "wire/bootp_message.h"

namespace tarnwick::plan {

// One device of a commissioning plan: the address it is to get, an
// optional free-text name (a label for people, such as "Pump 3, hall B"),
// where it is to take its address at start-up once it is assigned, and the
// DNS servers and domain name it is handed, if any.
struct PlanEntry {
  wire::MacAddress mac{};
  net::Ipv4Address ip;
  net::Ipv4Address mask;
  std::optional<net::Ipv4Address> gateway;  // none: the device gets no router
  std::string name;
  // Set on the device (EtherNet/IP) right after it is assigned; none: left as it is.
  std::optional<enip::AddressMethod> source{};
  std::vector<net::Ipv4Address> dns = {};  // at most kMaxDnsServers; none: no option 6
  std::string domain = {};            // a DNS name (IsDomainName); empty: no option 15

  bool operator==(const PlanEntry&) const = default;
};

}  // namespace tarnwick::plan
