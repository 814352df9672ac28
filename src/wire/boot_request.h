#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "net/host_services.h"
#include "wire/bootp_message.h"
#include "wire/dhcp_message.h"
#include "wire/request_kind.h"

namespace tarnwick::wire {

// A datagram from port 67 taken in as a BOOTREQUEST, read once at intake and
// handed as it is to everything that answers it: its bytes as they came
// (DHCP requests are often longer than 300 bytes), its first 300 bytes, its
// options and how it arrived. Never changed after it is made; it refers to
// its bytes, which must outlive it.
class BootRequest {
 public:
  // The one intake check and read, for every reader of port 67: a BOOTREQUEST
  // has op 1 and at least the fixed header up to the vendor area; anything
  // else is not looked at further. An arrival the host could not tell counts
  // as a client's broadcast from 0.0.0.0.
  static std::optional<BootRequest> Parse(std::span<const std::uint8_t> datagram, const net::Arrival& arrival = {});
  // A request as a table keeps it: its bytes (or a copy), the header and the
  // options read at intake. Nothing is read again.
  static BootRequest Kept(std::span<const std::uint8_t> bytes, const BootpMessage& header, const DhcpOptions& options,
                          const net::Arrival& arrival);

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  const BootpMessage& header() const { return header_; }
  const DhcpOptions& options() const { return options_; }
  const net::Arrival& arrival() const { return arrival_; }
  RequestKind kind() const { return KindOf(options_); }
  bool isDhcp() const { return kind() == RequestKind::kDhcp; }
  MacAddress mac() const { return header_.hardwareAddress(); }
  // An option's value as sent (host name, parameter list, vendor class,
  // client identifier): empty when the request has none.
  std::span<const std::uint8_t> value(OptionBytes where) const { return OptionValue(bytes_, where); }

 private:
  BootRequest() = default;

  std::span<const std::uint8_t> bytes_;
  BootpMessage header_;
  DhcpOptions options_;
  net::Arrival arrival_;
};

inline std::optional<BootRequest> ParseBootRequest(std::span<const std::uint8_t> datagram,
                                                   const net::Arrival& arrival = {}) {
  return BootRequest::Parse(datagram, arrival);
}

}  // namespace tarnwick::wire
