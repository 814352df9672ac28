/*
 * Sets each assigned device's planned address source through the AddressKeeper and reports the
 * results. DeviceChanged submits a job only for a device that reaches the assigned state with a
 * source in its plan line, noting its name; Poll drains the outcomes the keeper collected, sorts
 * each into the tally by MAC and prints a stamped line. Finish waits in 200 ms steps, polling
 * between, then polls once more so that nothing finished is left unprinted.
 */
#include "cli/commission_keeping.h"

#include "cli/commission_report.h"

namespace tarnwick::cli {

// A result with no EtherNet/IP device becomes a warning with a note on where else to keep the
// address; any other result is its text, with the identity when one was read.
std::string KeepLine(const server::KeepOutcome& outcome, const std::string& name) {
  std::string text = wire::FormatMac(outcome.job.mac) + " " + net::Ipv4Text(outcome.job.ip) + " ";
  if (outcome.result.noDevice()) {
    text += "warning: " + server::KeepResultText(outcome) +
            "; without EtherNet/IP, its maker's tool or web page keeps the address";
  } else {
    text += server::KeepResultText(outcome);
    if (outcome.result.identity) text += " (" + enip::IdentityLine(*outcome.result.identity) + ")";
  }
  if (!name.empty()) text += " \"" + name + "\"";
  return text + MakerSuffix(outcome.job.mac);
}

// Walks every result, so each call costs the size of the map.
std::size_t KeepTally::Count(Kind kind) const {
  std::size_t count = 0;
  for (const auto& [mac, result] : results) count += result.kind == kind ? 1 : 0;
  return count;
}

CommissionKeeping::CommissionKeeping(server::AddressKeeper& keeper, std::size_t planned, std::ostream& out,
                                     std::function<plan::TimeOfDay()> timeOfDay)
    : keeper_(keeper), out_(out), timeOfDay_(std::move(timeOfDay)) {
  tally_.planned = planned;
}

void CommissionKeeping::DeviceChanged(const server::DeviceStatus& device) {
  if (device.state != server::DeviceState::kAssigned || !device.entry.source) return;
  names_[device.entry.mac] = device.entry.name;
  // A device assigned again while its source is being set: that one stands.
  keeper_.Submit({device.entry.mac, device.entry.ip, *device.entry.source, 0, server::kSettleAfterAssigning});
}

void CommissionKeeping::Poll() {
  for (const server::KeepOutcome& outcome : keeper_.Collect()) {
    using Kind = KeepTally::Kind;
    // ok is confirmed, no device is kNotEnip, anything else is kFailed.
    const Kind kind = outcome.result.ok() ? Kind::kConfirmed : outcome.result.noDevice() ? Kind::kNotEnip : Kind::kFailed;
    // A device set twice (assigned again after a power cycle) counts as it ended last.
    tally_.results[outcome.job.mac] = {kind, server::KeepResultText(outcome)};
    // operator[] gives an empty name, and so no quoted name, for a MAC this object never
    // submitted.
    out_ << StampedLine(timeOfDay_(), KeepLine(outcome, names_[outcome.job.mac])) << std::endl;
  }
}

void CommissionKeeping::Finish() {
  while (!keeper_.WaitIdle(std::chrono::milliseconds(200))) Poll();
  Poll();
}

}  // namespace tarnwick::cli
