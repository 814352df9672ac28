/*
 * Turns the options located in a request into a RequestSummary and renders it as text. Names lose
 * their trailing NULs, the client identifier becomes colon-separated hex and the parameter list
 * becomes space-separated codes. SummaryLines puts a labelled line for each non-empty value under
 * the kind line.
 */
#include "wire/request_summary.h"

#include <cstdio>

#include "net/display_text.h"

namespace tarnwick::wire {

namespace {

// Some clients end a name with a NUL as C strings do (RFC 2132 says not
// to); it is no part of the name.
std::string NameOf(std::span<const std::uint8_t> value) {
  // Every trailing NUL is dropped, not just one: "plc\0\0" gives "plc", and a value of NULs alone
  // gives an empty name.
  std::size_t length = value.size();
  while (length > 0 && value[length - 1] == 0) --length;
  return std::string(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(length));
}

}  // namespace

RequestSummary SummarizeRequest(const BootRequest& request) {
  const DhcpOptions& options = request.options();
  RequestSummary summary;
  summary.kind = request.kind();
  summary.messageType = options.messageType;
  summary.hostName = NameOf(request.value(options.hostName));
  summary.vendorClass = NameOf(request.value(options.vendorClass));
  // The client identifier and parameter list are copied into the summary, so it owns its bytes and
  // keeps them after this returns.
  const auto clientId = request.value(options.clientIdentifier);
  summary.clientId.assign(clientId.begin(), clientId.end());
  const auto parameters = request.value(options.parameterList);
  summary.parameterList.assign(parameters.begin(), parameters.end());
  return summary;
}

std::string DhcpTypeName(DhcpType type) {
  switch (type) {
    case DhcpType::kDiscover: return "DISCOVER";
    case DhcpType::kOffer: return "OFFER";
    case DhcpType::kRequest: return "REQUEST";
    case DhcpType::kDecline: return "DECLINE";
    case DhcpType::kAck: return "ACK";
    case DhcpType::kNak: return "NAK";
    case DhcpType::kRelease: return "RELEASE";
    case DhcpType::kInform: return "INFORM";
  }
  // A value outside the eight known types falls through the switch: 13 gives "type 13".
  return "type " + std::to_string(static_cast<unsigned>(type));
}

std::string KindText(const RequestSummary& summary) { return RequestKindName(summary.kind); }

std::string KindAndTypeText(const RequestSummary& summary) {
  std::string text = KindText(summary);
  // A DHCP summary without a message type reads just "DHCP", and a BOOTP summary never shows a
  // type.
  if (summary.kind == RequestKind::kDhcp && summary.messageType) {
    text.append(" ").append(DhcpTypeName(*summary.messageType));
  }
  return text;
}

std::string HostNameText(const RequestSummary& summary) { return net::DisplayText(summary.hostName); }

std::string VendorClassText(const RequestSummary& summary) { return net::DisplayText(summary.vendorClass); }

std::string ClientIdText(const RequestSummary& summary) {
  std::string text;
  char hex[4];
  for (std::uint8_t byte : summary.clientId) {
    // Each byte becomes two lowercase hex digits, and the four-byte buffer holds those two plus
    // the terminator: {1, 0x30} gives "01:30".
    std::snprintf(hex, sizeof hex, "%02x", unsigned{byte});
    if (!text.empty()) text += ':';
    text += hex;
  }
  return text;
}

std::string ParameterListText(const RequestSummary& summary) {
  std::string text;
  for (std::uint8_t code : summary.parameterList) {
    if (!text.empty()) text += ' ';
    text += std::to_string(unsigned{code});
  }
  return text;
}

std::string SummaryLines(const RequestSummary& summary) {
  std::string text = KindAndTypeText(summary);
  // An empty value adds no line, so a request that sent none of these options summarizes to the
  // kind line alone.
  const auto line = [&text](std::string_view label, const std::string& value) {
    if (!value.empty()) text.append("\n").append(label).append(": ").append(value);
  };
  line("Host name", HostNameText(summary));
  line("Vendor class", VendorClassText(summary));
  line("Client ID", ClientIdText(summary));
  line("Parameter list", ParameterListText(summary));
  return text;
}

}  // namespace tarnwick::wire
