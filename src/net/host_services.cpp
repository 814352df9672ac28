/*
 * Gives text for host-call failures and a default answer to the port-holder query. ErrorKindName
 * maps each kind to a short name, and Describe builds the log line from a Status. The base
 * FindUdpPortHolders reports that the host can't tell.
 */
#include "net/host_services.h"

namespace tarnwick::net {

const char* ErrorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kNone: return "success";
    case ErrorKind::kPermissionDenied: return "permission denied";
    case ErrorKind::kAddressInUse: return "address in use";
    case ErrorKind::kAddressNotAvailable: return "address not available";
    case ErrorKind::kNoSuchDevice: return "no such device";
    case ErrorKind::kUnreachable: return "unreachable";
    case ErrorKind::kTimedOut: return "timed out";
    case ErrorKind::kWouldBlock: return "would block";
    case ErrorKind::kInvalidArgument: return "invalid argument";
    case ErrorKind::kConnectionRefused: return "connection refused";
    case ErrorKind::kConnectionReset: return "connection reset";
    // kOther, and any value outside the enum, fall through to "failed".
    case ErrorKind::kOther: break;
  }
  return "failed";
}

std::string Describe(const Status& status) {
  std::string text = status.operation;
  text += ": ";
  text += ErrorKindName(status.kind);
  // A zero system code is left out. For example, operation "bind", kind kAddressInUse and code 98
  // give "bind: address in use (system code 98)".
  if (status.systemCode != 0) text += " (system code " + std::to_string(status.systemCode) + ")";
  return text;
}

Result<std::vector<PortHolder>> HostServices::FindUdpPortHolders(Ipv4Address, std::uint16_t) {
  // Returns a failure, not an empty list, because an empty list would claim that nobody visible
  // holds the port.
  return Failure<std::vector<PortHolder>>("FindUdpPortHolders", ErrorKind::kOther);
}

}  // namespace tarnwick::net
