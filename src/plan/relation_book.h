#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "net/host_files.h"
#include "plan/assign_failure.h"
#include "plan/plan.h"
#include "plan/time_of_day.h"

namespace tarnwick::plan {

// Where a listed device stands with the automatic answers.
struct RelationState {
  enum class Kind { kWaiting, kAnswered, kAssigned, kFailed, kStopped, kReleased, kRelayed };
  Kind kind = Kind::kWaiting;
  TimeOfDay at{};      // kAssigned: when the device answered at its address
  AssignFailure failure;  // kFailed: why
  net::Ipv4Address relay = {};  // kRelayed: the relay agent (giaddr) the answer went through
  // kAssigned: what became of its address source afterwards ("kept: static,
  // confirmed", the reason it was not), or empty.
  std::string after{};

  bool operator==(const RelationState&) const = default;
};

// "waiting", "answered, checking" (its ARP check runs), "assigned 09:41:07"
// (with ", " and what came after: "assigned 09:41:07, kept: static,
// confirmed"), FailedText or RelayedText.
std::string StateText(const RelationState& state);

// A device answered through a relay agent: the ARP check cannot reach it, so
// this is all that is known of it, neither "assigned" nor "failed".
// "acknowledged through relay 192.168.88.1 (not checked: ARP does not cross a router)".
std::string RelayedText(net::Ipv4Address relay);

// Receives every change of the book, to redraw what shows it.
class RelationObserver {
 public:
  virtual ~RelationObserver() = default;
  // Rows are about to be added, removed or replaced, and then were: everything may move.
  virtual void RelationsAboutToReset() = 0;
  virtual void RelationsReset() = 0;
  // One row's state changed.
  virtual void RelationStateChanged(std::size_t row) = 0;
};

// The relation list: which device (MAC) gets which address, kept in a plan
// file. Every change is checked by the plan reader's rules and the Write
// checks, then saved at once; a change that can't be saved is undone, so the
// file and the list never differ.
class RelationBook {
 public:
  RelationBook(std::filesystem::path file, net::HostFiles files);

  // Reads the file. A missing one is an empty list; an unreadable or bad one
  // leaves the list empty, is never written over, and its reason is returned.
  std::optional<std::string> Load();
  // Set while the file could not be read: changes are refused.
  const std::optional<std::string>& loadFailure() const { return loadFailure_; }

  const std::vector<PlanEntry>& entries() const { return entries_; }
  const RelationState& state(std::size_t row) const { return states_.at(row); }
  std::optional<std::size_t> Find(const wire::MacAddress& mac) const;
  const std::filesystem::path& file() const { return file_; }

  // Each returns why nothing changed, or nothing on success.
  std::optional<std::string> Add(const PlanEntry& entry);
  std::optional<std::string> Replace(std::size_t row, const PlanEntry& entry);
  std::optional<std::string> Remove(std::size_t row);
  // A whole plan in place of the list; a bad one changes nothing and its
  // reason names the line. States of devices that stay are kept.
  // `readAsWindows1252`, when given, tells whether the text was not UTF-8.
  std::optional<std::string> Import(std::string_view planText, bool* readAsWindows1252 = nullptr);
  // The list in the plan format.
  std::string Export() const;

  // A device that got its address from Write: its row takes the address and
  // the DNS servers and domain name it was handed (and keeps its name and
  // source), or a new row is added.
  std::optional<std::string> RecordAssignment(const PlanEntry& written, TimeOfDay at);

  void SetState(const wire::MacAddress& mac, RelationState state);
  // Counts the loads and changes of the rows (not of states): whoever works
  // from a copy of the entries sees when to take a new one.
  std::uint64_t generation() const { return generation_; }
  void SetObserver(RelationObserver* observer) { observer_ = observer; }

 private:
  std::optional<std::string> Commit(std::vector<PlanEntry> entries);

  std::filesystem::path file_;
  net::HostFiles files_;
  std::vector<PlanEntry> entries_;
  std::vector<RelationState> states_;  // one per entry
  std::optional<std::string> loadFailure_;
  RelationObserver* observer_ = nullptr;
  std::uint64_t generation_ = 0;
};

// Why the entry alone can't be listed: the one address rule
// (CheckDeviceAddresses) in Write's sentences, then the plan's rules for the
// MAC and the name in the plan reader's words, then the DNS servers and
// domain name (FindWrongNameService); nothing when it may be.
std::optional<std::string> FindWrongEntry(const PlanEntry& entry);

}  // namespace tarnwick::plan
