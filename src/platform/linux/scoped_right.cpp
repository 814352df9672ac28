/*
 * Raises a network capability into the calling thread's effective set for one object's lifetime
 * with libcap, then lowers it. The constructor raises only a right that is permitted but not yet
 * effective and records that in raised_. The destructor lowers only what was raised, so a right
 * that was already effective stays effective.
 */
#include "platform/linux/scoped_right.h"

#include <sys/capability.h>

#include <cerrno>

namespace tarnwick::platform {

namespace {

bool HasFlag(cap_t caps, cap_value_t capability, cap_flag_t set) {
  cap_flag_value_t value = CAP_CLEAR;
  return cap_get_flag(caps, capability, set, &value) == 0 && value == CAP_SET;
}

// Sets the effective flag of the capability on the calling thread.
bool SetEffective(cap_value_t capability, cap_flag_value_t value) {
  cap_t caps = cap_get_proc();
  if (!caps) return false;
  const bool ok = cap_set_flag(caps, CAP_EFFECTIVE, 1, &capability, value) == 0 && cap_set_proc(caps) == 0;
  cap_free(caps);
  return ok;
}

}  // namespace

ScopedRight::ScopedRight(Right right)
    : capability_(right == Right::BindLowPort ? CAP_NET_BIND_SERVICE : CAP_NET_RAW) {
  const int savedErrno = errno;
  if (cap_t caps = cap_get_proc()) {
    // Both flags come from one snapshot of the thread's sets. A query that fails counts as unset,
    // so nothing is raised.
    if (HasFlag(caps, capability_, CAP_PERMITTED) && !HasFlag(caps, capability_, CAP_EFFECTIVE)) {
      raised_ = SetEffective(capability_, CAP_SET);
    }
    cap_free(caps);
  }
  errno = savedErrno;
}

ScopedRight::~ScopedRight() {
  if (!raised_) return;
  const int savedErrno = errno;
  SetEffective(capability_, CAP_CLEAR);
  errno = savedErrno;
}

}  // namespace tarnwick::platform
