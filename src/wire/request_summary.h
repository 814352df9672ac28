#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/boot_request.h"
#include "wire/request_kind.h"

namespace tarnwick::wire {

// What a request says about its device, taken from the options located at
// intake (nothing is read again): how it asked, and the names and lists it
// sent. The texts are the device's bytes as sent; they come from outside, so
// they are shown only through the *Text functions below.
struct RequestSummary {
  RequestKind kind = RequestKind::kBootp;
  std::optional<DhcpType> messageType;      // 53, DHCP only
  std::string hostName;                     // 12
  std::string vendorClass;                  // 60
  std::vector<std::uint8_t> clientId;       // 61: its type byte, then the identifier
  std::vector<std::uint8_t> parameterList;  // 55: the option codes asked for, in the device's order

  bool operator==(const RequestSummary&) const = default;
};

RequestSummary SummarizeRequest(const BootRequest& request);

// "DISCOVER", "REQUEST", ... of RFC 2132 9.6; "type N" for another value.
std::string DhcpTypeName(DhcpType type);
// "BOOTP" or "DHCP": how the device asks.
std::string KindText(const RequestSummary& summary);
// "DHCP DISCOVER", or "BOOTP".
std::string KindAndTypeText(const RequestSummary& summary);
// The host name and the vendor class as shown (control characters and bytes
// that are no UTF-8 escaped); empty when the request has none.
std::string HostNameText(const RequestSummary& summary);
std::string VendorClassText(const RequestSummary& summary);
// "01:00:30:de:12:34:56": the client identifier's bytes in hex.
std::string ClientIdText(const RequestSummary& summary);
// "1 3 6 12 15": the option codes asked for.
std::string ParameterListText(const RequestSummary& summary);
// The whole summary, one "Label: value" line each (options the request does
// not carry are left out), the first line being KindAndTypeText.
std::string SummaryLines(const RequestSummary& summary);

}  // namespace tarnwick::wire
