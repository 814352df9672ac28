#pragma once

#include <optional>
#include <string>

#include "net/ipv4.h"
#include "wire/bootp_message.h"

namespace tarnwick::bootp {

// One device of a commissioning plan: the address it is to get, and an
// optional free-text name (a label for people, such as "Pump 3, hall B").
struct PlanEntry {
  MacAddress mac{};
  Ipv4Address ip;
  Ipv4Address mask;
  std::optional<Ipv4Address> gateway;  // none: the device gets no router
  std::string name;

  bool operator==(const PlanEntry&) const = default;
};

}  // namespace tarnwick::bootp
