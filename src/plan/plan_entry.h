#pragma once

#include <optional>
#include <string>

#include "enip/configuration_control.h"
#include "net/ipv4.h"
#include "wire/bootp_message.h"

namespace tarnwick::bootp {

// One device of a commissioning plan: the address it is to get, an
// optional free-text name (a label for people, such as "Pump 3, hall B"),
// and where it is to take its address at start-up once it is assigned.
struct PlanEntry {
  MacAddress mac{};
  Ipv4Address ip;
  Ipv4Address mask;
  std::optional<Ipv4Address> gateway;  // none: the device gets no router
  std::string name;
  // Set on the device (EtherNet/IP) right after it is assigned; none: left as it is.
  std::optional<enip::AddressMethod> source{};

  bool operator==(const PlanEntry&) const = default;
};

}  // namespace tarnwick::bootp
