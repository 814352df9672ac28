#include "cli/commission_report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "maker/maker.h"
#include "net/display_text.h"

namespace tarnwick::cli {

namespace {

std::string Seconds(std::chrono::steady_clock::duration duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", std::chrono::duration<double>(duration).count());
  return text;
}

}  // namespace

std::string MakerSuffix(const bootp::MacAddress& mac) {
  const auto maker = maker::MakerOf(mac);
  return maker ? " [" + net::DisplayText(*maker) + "]" : std::string();
}

std::string DeviceText(const bootp::DeviceStatus& device) {
  using bootp::DeviceState;
  std::string text = bootp::FormatMac(device.entry.mac) + " " + net::Ipv4Text(device.entry.ip) + " ";
  if (device.state == DeviceState::kRelayed) {
    text += bootp::RelayedText(device.relay);
  } else if (bootp::IsFailed(device.state) && device.failure) {
    text += bootp::FailedText(*device.failure);  // the words of Write and the history
  } else {
    text += bootp::DeviceStateName(device.state);
  }
  switch (device.state) {
    case DeviceState::kAnswered:
      text += std::string(" (") + bootp::ReplyKindName(device.lastReply) + ")";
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

std::string UnplannedText(const bootp::UnplannedDevice& device, bool withCount) {
  std::string text = "unplanned " + bootp::FormatMac(device.mac) + " " + bootp::RequestKindName(device.kind) +
                     ", not answered";
  if (withCount) text += " (" + std::to_string(device.requests) + (device.requests == 1 ? " request)" : " requests)");
  return text + MakerSuffix(device.mac);
}

std::string StampedLine(const bootp::TimeOfDay& time, const std::string& text) {
  char stamp[24];
  std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u ", unsigned{time.hour}, unsigned{time.minute},
                unsigned{time.second});
  return stamp + text;
}

std::string SummaryText(const bootp::Commissioner& commissioner, const KeepTally* keeping) {
  using bootp::DeviceState;
  const std::size_t failed = static_cast<std::size_t>(
      std::count_if(commissioner.devices().begin(), commissioner.devices().end(),
                    [](const bootp::DeviceStatus& device) { return bootp::IsFailed(device.state); }));
  const std::size_t relayed = commissioner.CountIn(DeviceState::kRelayed);
  std::string text = "summary: " + std::to_string(commissioner.CountIn(DeviceState::kAssigned)) + " of " +
                     std::to_string(commissioner.devices().size()) + " assigned, " +
                     (relayed == 0 ? std::string()
                                   : std::to_string(relayed) + " acknowledged through a relay (not checked), ") +
                     std::to_string(failed) + " failed, " + std::to_string(commissioner.CountIn(DeviceState::kWaiting)) + " still waiting; " +
                     std::to_string(commissioner.unplanned().size()) + " unplanned";
  const bool keeps = keeping != nullptr && keeping->planned > 0;
  if (keeps) text += "; " + std::to_string(keeping->confirmed()) + " of " + std::to_string(keeping->planned) + " kept";
  text += "\n";
  for (const bootp::DeviceStatus& device : commissioner.devices()) {
    text += "  " + DeviceText(device);
    if (keeps) {
      if (const auto result = keeping->results.find(device.entry.mac); result != keeping->results.end()) {
        text += "; " + result->second.text;
      }
    }
    text += "\n";
  }
  for (const bootp::UnplannedDevice& device : commissioner.unplanned()) {
    text += "  " + UnplannedText(device, true) + "\n";
  }
  return text;
}

}  // namespace tarnwick::cli
