/*
 * Keeps the relation list in memory and in step with its plan file. Load reads the file through
 * the host file functions and ReadPlan. Add, Replace, Remove, Import and RecordAssignment each
 * build a whole new list and hand it to Commit, which writes it, reads it back, replaces the file
 * and only then swaps the new list in. States sit in a parallel vector, one per entry, and are
 * carried across a commit by MAC when the IP stays the same. The observer is told before and after
 * each swap, generation counts the swaps, and a failed load blocks every commit.
 */
#include "plan/relation_book.h"

#include <utility>

#include "plan/address_check.h"
#include "plan/name_service.h"

namespace tarnwick::plan {

namespace {

// `row` is zero-based and the text counts from 1: row 2 named "Pump 3" gives "row 3, Pump 3".
std::string RowName(std::size_t row, const PlanEntry& entry) {
  std::string text = "row " + std::to_string(row + 1);
  if (!entry.name.empty()) text += ", " + entry.name;
  return text;
}

// Another row than `except` that has the entry's MAC or address.
std::optional<std::string> FindDuplicate(const std::vector<PlanEntry>& entries, const PlanEntry& entry,
                                         std::optional<std::size_t> except) {
  // Each row is checked for the MAC before the IP, so a row that matches both is reported for its
  // MAC; the first matching row in list order wins.
  for (std::size_t row = 0; row < entries.size(); ++row) {
    if (except && *except == row) continue;
    if (entries[row].mac == entry.mac) {
      return "The MAC address " + wire::FormatMac(entry.mac) + " is already listed (" + RowName(row, entries[row]) + ").";
    }
    if (entries[row].ip == entry.ip) {
      return "The IP address " + net::Ipv4Text(entry.ip) + " is already listed (" + RowName(row, entries[row]) +
             ").";
    }
  }
  return std::nullopt;
}

}  // namespace

std::string StateText(const RelationState& state) {
  switch (state.kind) {
    case RelationState::Kind::kWaiting:
      return "waiting";
    case RelationState::Kind::kAnswered:
      return "answered, checking";
    case RelationState::Kind::kAssigned:
      // With `after` set to "kept: static, confirmed", the text becomes the time followed by ",
      // kept: static, confirmed".
      return "assigned " + TimeOfDayText(state.at) + (state.after.empty() ? "" : ", " + state.after);
    case RelationState::Kind::kFailed:
      return FailedText(state.failure);
    case RelationState::Kind::kStopped:
      return "stopped";
    case RelationState::Kind::kReleased:
      return "released";
    case RelationState::Kind::kRelayed:
      return RelayedText(state.relay);
  }
  // Reached only for a kind value outside the enumerators.
  return {};
}

std::string RelayedText(net::Ipv4Address relay) {
  return "acknowledged through relay " + net::Ipv4Text(relay) + " (not checked: ARP does not cross a router)";
}

std::optional<std::string> FindWrongEntry(const PlanEntry& entry) {
  // Addresses in Write's sentences, the rest in the plan reader's words.
  const DeviceAddresses addresses{entry.ip, entry.mask, entry.gateway};
  // The first fault found is returned, in this order: addresses, MAC, name, then DNS servers and
  // domain.
  if (const AddressFault fault = CheckDeviceAddresses(addresses); fault != AddressFault::kNone) {
    return FaultSentence(fault, addresses);
  }
  if (auto wrong = FindWrongPlanMac(entry.mac)) return wrong;
  if (auto wrong = FindWrongPlanName(entry.name)) return wrong;
  return FindWrongNameService(entry.dns, entry.domain);
}

RelationBook::RelationBook(std::filesystem::path file, net::HostFiles files)
    : file_(std::move(file)), files_(std::move(files)) {}

std::optional<std::string> RelationBook::Load() {
  // The observer hears of the reset before the rows are cleared, so anything showing them can let
  // go first.
  if (observer_ != nullptr) observer_->RelationsAboutToReset();
  entries_.clear();
  states_.clear();
  loadFailure_.reset();
  // The read is capped at kMaxPlanBytes.
  const net::FileContents contents = files_.read(file_, kMaxPlanBytes);
  if (contents.failure == net::ReadFailure::kNone) {
    PlanReadResult read = ReadPlan(contents.bytes);
    if (read.ok()) {
      entries_ = std::move(read.entries);
    } else {
      loadFailure_ = file_.string() + ": " + Describe(*read.error);
    }
  } else if (contents.failure != net::ReadFailure::kMissing) {
    loadFailure_ = file_.string() + " can't be read: " + net::DescribeReadFailure(contents.failure, kMaxPlanBytes);
  }
  // Every state restarts as waiting, one per entry; after a failed read the entries are empty, so
  // the states are too.
  states_.assign(entries_.size(), RelationState{});
  // Bumped even when the load failed, because the rows were cleared either way.
  ++generation_;
  if (observer_ != nullptr) observer_->RelationsReset();
  return loadFailure_;
}

std::optional<std::size_t> RelationBook::Find(const wire::MacAddress& mac) const {
  for (std::size_t row = 0; row < entries_.size(); ++row) {
    if (entries_[row].mac == mac) return row;
  }
  return std::nullopt;
}

std::optional<std::string> RelationBook::Add(const PlanEntry& entry) {
  if (auto wrong = FindWrongEntry(entry)) return wrong;
  // No row is excluded: the new entry must differ in MAC and IP from every listed row.
  if (auto duplicate = FindDuplicate(entries_, entry, std::nullopt)) return duplicate;
  std::vector<PlanEntry> next = entries_;
  next.push_back(entry);
  return Commit(std::move(next));
}

std::optional<std::string> RelationBook::Replace(std::size_t row, const PlanEntry& entry) {
  if (row >= entries_.size()) return "There is no row " + std::to_string(row + 1) + ".";
  if (auto wrong = FindWrongEntry(entry)) return wrong;
  // The replaced row is excluded, so keeping its own MAC or IP is not counted as a duplicate.
  if (auto duplicate = FindDuplicate(entries_, entry, row)) return duplicate;
  std::vector<PlanEntry> next = entries_;
  next[row] = entry;
  return Commit(std::move(next));
}

std::optional<std::string> RelationBook::Remove(std::size_t row) {
  if (row >= entries_.size()) return "There is no row " + std::to_string(row + 1) + ".";
  std::vector<PlanEntry> next = entries_;
  // Iterator arithmetic takes a signed difference, hence the cast of the unsigned row.
  next.erase(next.begin() + static_cast<std::ptrdiff_t>(row));
  return Commit(std::move(next));
}

std::optional<std::string> RelationBook::Import(std::string_view planText, bool* readAsWindows1252) {
  PlanReadResult read = ReadPlan(planText);
  // The flag is set even when the plan is refused.
  if (readAsWindows1252 != nullptr) *readAsWindows1252 = read.readAsWindows1252;
  if (!read.ok()) return Describe(*read.error);
  // Only ReadPlan's rules check an import (its duplicate check included); FindWrongEntry is not
  // run on these rows.
  return Commit(std::move(read.entries));
}

std::string RelationBook::Export() const { return WritePlan(entries_); }

std::optional<std::string> RelationBook::RecordAssignment(const PlanEntry& written, TimeOfDay at) {
  // The row is matched by MAC alone, so a device whose address changed still finds its row.
  const std::optional<std::size_t> row = Find(written.mac);
  std::optional<std::string> failure;
  if (row) {
    PlanEntry updated = written;
    // The row's name and source are copied over, so the comparison below ignores them; when
    // nothing else differs, nothing is written, yet the state is still set.
    updated.name = entries_[*row].name;
    updated.source = entries_[*row].source;
    // Replace can refuse, for instance when the new IP is already listed on another row.
    if (updated != entries_[*row]) failure = Replace(*row, updated);
  } else {
    failure = Add(written);
  }
  // The state is set only after a successful change, and SetState finds the row again by MAC in
  // the committed list.
  if (!failure) SetState(written.mac, {RelationState::Kind::kAssigned, at, {}});
  return failure;
}

void RelationBook::SetState(const wire::MacAddress& mac, RelationState state) {
  const std::optional<std::size_t> row = Find(mac);
  // An unknown MAC is ignored, and an unchanged state sends no notice.
  if (!row || states_[*row] == state) return;
  states_[*row] = std::move(state);
  if (observer_ != nullptr) observer_->RelationStateChanged(*row);
}

std::optional<std::string> RelationBook::Commit(std::vector<PlanEntry> entries) {
  // A file that could not be read is never written over.
  if (loadFailure_) return "The relation list is left as it is: " + *loadFailure_;
  const std::string bytes = WritePlan(entries);
  // What is saved must read back: the file is the list.
  if (const PlanReadResult check = ReadPlan(bytes); !check.ok()) return Describe(*check.error);
  // The file is replaced before the list in memory, so after a failed save entries_ and states_
  // are still the old ones.
  if (const std::error_code ec = files_.replace(file_, bytes)) {
    return "The relation list could not be saved to " + file_.string() + ": " + ec.message();
  }
  std::vector<RelationState> states;
  states.reserve(entries.size());
  for (const PlanEntry& entry : entries) {
    // A device keeps its state while it keeps its address.
    const std::optional<std::size_t> old = Find(entry.mac);
    states.push_back(old && entries_[*old].ip == entry.ip ? states_[*old] : RelationState{});
  }
  if (observer_ != nullptr) observer_->RelationsAboutToReset();
  entries_ = std::move(entries);
  states_ = std::move(states);
  ++generation_;
  if (observer_ != nullptr) observer_->RelationsReset();
  return std::nullopt;
}

}  // namespace tarnwick::plan
