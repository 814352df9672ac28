/*
 * Hands the follow-up of an automatic answer to the AddressKeeper and reports it. When a device
 * whose row names an address source becomes assigned, a keep job is submitted and the row's state
 * shows that the method is being set. Poll, called from the tick, collects finished jobs. For each
 * one it writes the result into the row's state and appends a history record with the row's mask,
 * gateway and the device names. ShowAfter changes a row only while it still lists the device at
 * the job's address and still stands assigned.
 */
#include "server/relation_keeping.h"

#include <cstdio>

namespace tarnwick::server {

RelationKeeping::RelationKeeping(AddressKeeper& keeper, plan::RelationBook& book, plan::History& history,
                                 std::function<std::string()> timestamp)
    : keeper_(keeper), book_(book), history_(history), timestamp_(std::move(timestamp)) {}

void RelationKeeping::DeviceChanged(const DeviceStatus& device) {
  // Only an assignment whose row names an address source leads to a job; every other change, and
  // any assignment without a source, is ignored.
  if (device.state != DeviceState::kAssigned || !device.entry.source) return;
  const enip::AddressMethod wanted = *device.entry.source;
  // One at a time per address: a device assigned again meanwhile is already being set.
  if (!keeper_.Submit({device.entry.mac, device.entry.ip, wanted, 0, kSettleAfterAssigning})) return;
  ShowAfter(device.entry.mac, device.entry.ip, "setting " + std::string(enip::MethodName(wanted)) + "...");
}

void RelationKeeping::Poll() {
  for (const KeepOutcome& outcome : keeper_.Collect()) {
    const std::string text = KeepResultText(outcome);
    ShowAfter(outcome.job.mac, outcome.job.ip, text);
    // The row's mask and gateway, while it still lists the device at that address.
    std::string mask;
    std::string gateway;
    // A row that now lists the device at another address, or no longer lists it, leaves mask and
    // gateway empty in the record.
    if (const auto row = book_.Find(outcome.job.mac); row && book_.entries()[*row].ip == outcome.job.ip) {
      const plan::PlanEntry& entry = book_.entries()[*row];
      mask = net::Ipv4Text(entry.mask);
      if (entry.gateway) gateway = net::Ipv4Text(*entry.gateway);
    }
    // Without a names function, maker, host name and vendor class stay empty in the record.
    const plan::DeviceNames names = namesOf_ ? namesOf_(outcome.job.mac) : plan::DeviceNames{};
    const auto failure = history_.Append({timestamp_ ? timestamp_() : std::string(), "auto",
                                          wire::FormatMac(outcome.job.mac), net::Ipv4Text(outcome.job.ip), mask, gateway,
                                          text, names.maker, names.hostName, names.vendorClass});
    // A record that can't be appended costs only a line on stderr; the loop goes on with the next
    // outcome.
    if (failure) std::fprintf(stderr, "Tarnwick: %s\n", failure->c_str());
  }
}

void RelationKeeping::ShowAfter(const wire::MacAddress& mac, net::Ipv4Address ip, const std::string& after) {
  const auto row = book_.Find(mac);
  // A device no longer listed, or listed at another address by now, leaves the list as it is.
  if (!row || book_.entries()[*row].ip != ip) return;
  plan::RelationState state = book_.state(*row);
  // Asked again, failed or released meanwhile: that state stands.
  if (state.kind != plan::RelationState::Kind::kAssigned) return;
  state.after = after;
  book_.SetState(mac, std::move(state));
}

}  // namespace tarnwick::server
