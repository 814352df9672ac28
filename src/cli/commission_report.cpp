/*
 * Builds the text commission prints: a stamped line per device change, lines of unplanned MACs,
 * and the closing summary. Each device line ends with the maker suffix from the registry lookup by
 * MAC. SummaryText counts states through the commissioner and, when given a tally for a plan that
 * names sources, adds each device's source result to its line.
 */
#include "cli/commission_report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "maker/maker.h"
#include "net/display_text.h"
#include "plan/time_of_day.h"

namespace tarnwick::cli {

namespace {

// A duration of 2.5 s gives "2.500 s".
std::string Seconds(std::chrono::steady_clock::duration duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", std::chrono::duration<double>(duration).count());
  return text;
}

}  // namespace

std::string MakerSuffix(const wire::MacAddress& mac) {
  const auto maker = maker::MakerOf(mac);
  return maker ? " [" + net::DisplayText(*maker) + "]" : std::string();
}

// The state words are the relay text, the failure text when a failed state carries its reason, or
// else the state name; a failed state without a reason falls back to the name.
std::string DeviceText(const server::DeviceStatus& device) {
  using server::DeviceState;
  std::string text = wire::FormatMac(device.entry.mac) + " " + net::Ipv4Text(device.entry.ip) + " ";
  if (device.state == DeviceState::kRelayed) {
    text += plan::RelayedText(device.relay);
  } else if (server::IsFailed(device.state) && device.failure) {
    text += plan::FailedText(*device.failure);  // the words of Write and the history
  } else {
    text += server::DeviceStateName(device.state);
  }
  switch (device.state) {
    case DeviceState::kAnswered:
      text += std::string(" (") + wire::ReplyKindName(device.lastReply) + ")";
      break;
    case DeviceState::kAssigned:
      if (device.timeToAssigned) text += " in " + Seconds(*device.timeToAssigned);
      break;
    default:
      break;
  }
  if (!device.entry.name.empty()) text += " \"" + device.entry.name + "\"";
  return text + MakerSuffix(device.entry.mac);
}

std::string UnplannedText(const server::UnplannedDevice& device, bool withCount) {
  std::string text = "unplanned " + wire::FormatMac(device.mac) + " " + wire::RequestKindName(device.kind) +
                     ", not answered";
  // One request gives " (1 request)", three give " (3 requests)".
  if (withCount) text += " (" + std::to_string(device.requests) + (device.requests == 1 ? " request)" : " requests)");
  return text + MakerSuffix(device.mac);
}

std::string StampedLine(const plan::TimeOfDay& time, const std::string& text) {
  return plan::TimeOfDayText(time) + " " + text;
}

// With five planned devices, three assigned, one relayed, one waiting and two unplanned MACs, the
// count line is "summary: 3 of 5 assigned, 1 acknowledged through a relay (not checked), 0 failed,
// 1 still waiting; 2 unplanned".
std::string SummaryText(const server::Commissioner& commissioner, const KeepTally* keeping) {
  using server::DeviceState;
  const std::size_t failed = static_cast<std::size_t>(
      std::count_if(commissioner.devices().begin(), commissioner.devices().end(),
                    [](const server::DeviceStatus& device) { return server::IsFailed(device.state); }));
  const std::size_t relayed = commissioner.CountIn(DeviceState::kRelayed);
  std::string text = "summary: " + std::to_string(commissioner.CountIn(DeviceState::kAssigned)) + " of " +
                     std::to_string(commissioner.devices().size()) + " assigned, " +
                     (relayed == 0 ? std::string()
                                   : std::to_string(relayed) + " acknowledged through a relay (not checked), ") +
                     std::to_string(failed) + " failed, " + std::to_string(commissioner.CountIn(DeviceState::kWaiting)) + " still waiting; " +
                     std::to_string(commissioner.unplanned().size()) + " unplanned";
  // A plan that names no source adds no "kept" count, even with a tally.
  const bool keeps = keeping != nullptr && keeping->planned > 0;
  if (keeps) text += "; " + std::to_string(keeping->confirmed()) + " of " + std::to_string(keeping->planned) + " kept";
  text += "\n";
  for (const server::DeviceStatus& device : commissioner.devices()) {
    text += "  " + DeviceText(device);
    if (keeps) {
      // A device whose source was never set has no entry here and gets no result text.
      if (const auto result = keeping->results.find(device.entry.mac); result != keeping->results.end()) {
        text += "; " + result->second.text;
      }
    }
    text += "\n";
  }
  for (const server::UnplannedDevice& device : commissioner.unplanned()) {
    text += "  " + UnplannedText(device, true) + "\n";
  }
  return text;
}

}  // namespace tarnwick::cli
