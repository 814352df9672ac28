#pragma once

// A usable Ethernet adapter as the host services report it, for tests.

#include <cstdint>
#include <optional>
#include <string>

#include "support/fake_host_services.h"
#include "net/host_services.h"

namespace tarnwick::testing {

struct AdapterFixture {
  std::string friendlyName{};
  std::string description{};
  std::uint32_t index = 0;
  net::Ipv4Address address{};
  net::Ipv4Address mask{};
  std::optional<net::Ipv4Address> gateway{};

  // Up, Ethernet, a 6-byte hardware address, its address first.
  net::AdapterInfo Info() const;
  // As the adapter list shows it: "friendly name - description".
  std::string DisplayName() const { return friendlyName + " - " + description; }
};

// Lists the adapter and its address row.
void AddAdapter(FakeHostServices& host, const AdapterFixture& adapter);
void RemoveAdapter(FakeHostServices& host, const AdapterFixture& adapter);

}  // namespace tarnwick::testing
