#pragma once

// ARP probes per user (and network namespace) across every helper process of
// that user: a probe runs only while it holds one of kMaxProbesInFlight
// slots, a slot being an exclusive flock on a file in a folder of the user's
// own (their runtime folder, else their home; "net<namespace inode>-<n>").
// The kernel frees a slot when its holder ends,
// however it ends. Another user can't create files there, so no one can take
// a user's slots but that user; the user's own processes can only use up
// their own. Needs no right beyond the user's own.

#include <chrono>
#include <optional>
#include <string>

#include "platform/linux/unique_fd.h"

namespace tarnwick::helper {

class ProbeSlots {
 public:
  // A held slot; destroying it frees the slot.
  class Slot {
   public:
    explicit Slot(platform::UniqueFd lock) : lock_(std::move(lock)) {}

   private:
    platform::UniqueFd lock_;
  };

  // `folder`: where the slot files are; empty when the user has no folder of
  // their own, and then every Acquire succeeds (the helper's own limit stays).
  explicit ProbeSlots(std::string folder);

  // The slot folder of the real user (created 0700), or empty.
  static std::string UsersFolder();

  // A free slot, waiting for one until `deadline`; none when every slot stayed taken.
  std::optional<Slot> Acquire(std::chrono::steady_clock::time_point deadline) const;

  // Removes the slot files of this network namespace that no one holds, so
  // that namespaces long gone leave nothing behind; called at the end.
  void RemoveFree() const;

  const std::string& folder() const { return folder_; }

 private:
  std::optional<Slot> TryAcquire() const;
  std::string folder_;
  std::string prefix_;  // of the slot files of this network namespace
};

}  // namespace tarnwick::helper
