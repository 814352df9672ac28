#include "helper/probe_slots.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <thread>
#include <vector>

#include "helper_protocol/helper_protocol.h"

namespace tarnwick::helper {

namespace {

using platform::UniqueFd;

constexpr auto kSlotPoll = std::chrono::milliseconds(20);

// A folder of the user's own: theirs, a real folder, writable by nobody else.
bool IsUsersOwn(const std::string& path, uid_t uid) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// `parent`/`name`, made 0700 when missing; empty unless it is the user's own.
std::string OwnSubfolder(const std::string& parent, const std::string& name, uid_t uid) {
  if (!IsUsersOwn(parent, uid)) return {};
  const std::string path = parent + "/" + name;
  mkdir(path.c_str(), 0700);
  return IsUsersOwn(path, uid) ? path : std::string();
}

}  // namespace

std::string ProbeSlots::UsersFolder() {
  const uid_t uid = getuid();
  // The runtime folder logind makes for the user (the environment is empty here).
  if (std::string folder = OwnSubfolder("/run/user/" + std::to_string(uid), "tarnwick-probe-slots", uid);
      !folder.empty()) {
    return folder;
  }
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr || !found->pw_dir) {
    return {};
  }
  const std::string cache = OwnSubfolder(found->pw_dir, ".cache", uid);
  const std::string tarnwick = cache.empty() ? std::string() : OwnSubfolder(cache, "tarnwick", uid);
  return tarnwick.empty() ? std::string() : OwnSubfolder(tarnwick, "probe-slots", uid);
}

ProbeSlots::ProbeSlots(std::string folder) : folder_(std::move(folder)) {
  // Per network namespace too: probes reach only the segments of their own,
  // and a user can't make another without root.
  struct stat st {};
  const auto ns = stat("/proc/self/ns/net", &st) == 0 ? st.st_ino : 0;
  prefix_ = folder_ + "/net" + std::to_string(ns) + "-";
}

std::optional<ProbeSlots::Slot> ProbeSlots::TryAcquire() const {
  for (std::size_t n = 0; n < kMaxProbesInFlight; ++n) {
    const std::string path = prefix_ + std::to_string(n);
    // A fresh open file each time: a flock belongs to it, so two threads of
    // this helper never share a slot.
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd.valid() || flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // Still the file of that name: a helper ending may have removed it
    // between our open and our lock (see Release).
    struct stat held {}, named {};
    if (fstat(fd.get(), &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      return Slot(std::move(fd));
    }
  }
  return std::nullopt;
}

void ProbeSlots::RemoveFree() const {
  if (folder_.empty()) return;
  for (std::size_t n = 0; n < kMaxProbesInFlight; ++n) {
    const std::string path = prefix_ + std::to_string(n);
    // Removed only while we hold it, so no one holds what is removed.
    const UniqueFd fd(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.valid() && flock(fd.get(), LOCK_EX | LOCK_NB) == 0) unlink(path.c_str());
  }
}

std::optional<ProbeSlots::Slot> ProbeSlots::Acquire(std::chrono::steady_clock::time_point deadline) const {
  if (folder_.empty()) return Slot(UniqueFd());
  for (;;) {
    if (auto slot = TryAcquire()) return slot;
    if (std::chrono::steady_clock::now() + kSlotPoll > deadline) return std::nullopt;
    std::this_thread::sleep_for(kSlotPoll);
  }
}

}  // namespace tarnwick::helper
