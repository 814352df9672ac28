#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "net/host_services.h"
#include "wire/bootp_message.h"
#include "wire/dhcp_message.h"
#include "wire/request_kind.h"

namespace tarnwick::bootp {

// A datagram from port 67 taken in as a BOOTREQUEST. `bytes` is the whole
// datagram (DHCP requests are often longer than 300 bytes, and their options
// are read from all of it); `header` its first 300 bytes; `arrival` who sent
// it and to which address.
struct BootRequest {
  std::span<const std::uint8_t> bytes;
  BootpMessage header;
  RequestKind kind = RequestKind::kBootp;
  DhcpOptions options;
  net::Arrival arrival;

  MacAddress mac() const { return header.hardwareAddress(); }
  bool isDhcp() const { return options.messageType.has_value(); }
};

// The one intake check, for every reader of port 67: a BOOTREQUEST has op 1
// and at least the fixed header up to the vendor area; anything else is not
// looked at further. The result refers to `datagram`, which must outlive it.
// An arrival the host could not tell is taken for a client's broadcast.
std::optional<BootRequest> ParseBootRequest(std::span<const std::uint8_t> datagram, const net::Arrival& arrival = {});

}  // namespace tarnwick::bootp
