/*
 * Words an AssignFailure as one reason phrase, with one case per kind, adding the wait, address,
 * MAC or error name when the kind carries it. FailedText puts "failed: " in front of that phrase
 * for every place that shows a result.
 */
#include "plan/assign_failure.h"

#include <algorithm>

namespace tarnwick::plan {

namespace {

// "10 s", "2.5 s": to a tenth of a second, without a trailing ".0".
std::string Seconds(std::chrono::milliseconds wait) {
  // Negative waits count as 0, and milliseconds round half up to tenths. 2450 ms gives 25 tenths,
  // shown as "2.5 s"; 2449 ms gives 24, "2.4 s"; 10000 ms gives 100, "10 s".
  const long long tenths = (std::max<long long>(wait.count(), 0) + 50) / 100;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text + " s";
}

// Empty when no MAC is known, so the phrase ends at the reason itself.
std::string MacNote(const std::optional<wire::MacAddress>& mac) {
  return mac ? " (MAC " + wire::FormatMac(*mac) + ")" : std::string();
}

}  // namespace

std::string FailureText(const AssignFailure& failure) {
  using Kind = AssignFailure::Kind;
  switch (failure.kind) {
    case Kind::kNoRequest:
      return "the device did not ask again within " + Seconds(failure.wait);
    case Kind::kDeclined:
      return "the device declined the address (another device answers for it)";
    case Kind::kOtherServer:
      return "the device chose the DHCP server " + net::Ipv4Text(failure.address) + MacNote(failure.mac);
    case Kind::kOtherAddress:
      return failure.address.IsZero() ? std::string("the device asked for another address")
                                      : "the device asked for another address (" + net::Ipv4Text(failure.address) + ")";
    case Kind::kTookButSilent:
      return "the device took the address but does not answer ARP at it within " + Seconds(failure.wait);
    case Kind::kSilent:
      return "the device does not answer ARP at the address within " + Seconds(failure.wait);
    case Kind::kHeld:
      return "the address is held by another device" + MacNote(failure.mac);
    case Kind::kCheckFailed:
      return std::string("the ARP check could not run (") + net::ErrorKindName(failure.error) + ")";
    case Kind::kSendFailed:
      return "the reply could not be sent";
    case Kind::kReceiveFailed:
      return "port 67 could not be read";
  }
  // Reached only for a kind outside the enumerators.
  return "?";
}

std::string FailedText(const AssignFailure& failure) { return "failed: " + FailureText(failure); }

}  // namespace tarnwick::plan
