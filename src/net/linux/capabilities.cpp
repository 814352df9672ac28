/*
 * Raises one network capability in the thread's effective set for the lifetime of a ScopedRight,
 * and clears it in the destructor only if the constructor raised it. DropAllCapabilities gives up
 * the ambient set and then every capability set, except under effective root. Each of these
 * restores errno, so callers can read the errno of the system call they wrap.
 */
#include "net/linux/capabilities.h"

#include "net/process_rights.h"

#include <sys/capability.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwick::net::linux_host {

namespace {

cap_value_t CapabilityOf(Right right) {
  // BindLowPort maps to CAP_NET_BIND_SERVICE, and any other Right maps to CAP_NET_RAW.
  return right == Right::BindLowPort ? CAP_NET_BIND_SERVICE : CAP_NET_RAW;
}

bool HasFlag(cap_t caps, cap_value_t capability, cap_flag_t set) {
  cap_flag_value_t value = CAP_CLEAR;
  return cap_get_flag(caps, capability, set, &value) == 0 && value == CAP_SET;
}

// Sets the effective flag of the given capabilities of the calling thread.
bool SetEffective(const cap_value_t* capabilities, int count, cap_flag_value_t value) {
  cap_t caps = cap_get_proc();
  if (!caps) return false;
  const bool ok = cap_set_flag(caps, CAP_EFFECTIVE, count, capabilities, value) == 0 && cap_set_proc(caps) == 0;
  cap_free(caps);
  return ok;
}

}  // namespace

ScopedRight::ScopedRight(Right right) : capability_(CapabilityOf(right)) {
  const int savedErrno = errno;
  if (cap_t caps = cap_get_proc()) {
    const cap_value_t capability = capability_;
    // A capability that is already effective leaves raised_ false, so the destructor does not
    // clear a capability the thread held before.
    if (HasFlag(caps, capability, CAP_PERMITTED) && !HasFlag(caps, capability, CAP_EFFECTIVE)) {
      raised_ = SetEffective(&capability, 1, CAP_SET);
    }
    cap_free(caps);
  }
  errno = savedErrno;
}

ScopedRight::~ScopedRight() {
  if (!raised_) return;
  const int savedErrno = errno;
  const cap_value_t capability = capability_;
  SetEffective(&capability, 1, CAP_CLEAR);
  errno = savedErrno;
}

void DropAllCapabilities() {
  // An effective root keeps all its capabilities.
  if (geteuid() == 0) return;
  const int savedErrno = errno;
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  if (cap_t none = cap_init()) {  // every set empty
    cap_set_proc(none);
    cap_free(none);
  }
  errno = savedErrno;
}

}  // namespace tarnwick::net::linux_host

namespace tarnwick::net {

void DropProcessRights() { linux_host::DropAllCapabilities(); }

}  // namespace tarnwick::net
