/*
 * Gives up every capability of a non-root process, and serves as the platform's DropProcessRights.
 */
#include "platform/linux/capabilities.h"

#include "net/process_rights.h"

#include <sys/capability.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwick::platform {

void DropAllCapabilities() {
  if (geteuid() == 0) return;
  // errno is saved and restored so that the drop leaves the caller's error untouched; the results
  // of prctl and cap_set_proc are not checked.
  const int savedErrno = errno;
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  if (cap_t none = cap_init()) {  // every set empty
    cap_set_proc(none);
    cap_free(none);
  }
  errno = savedErrno;
}

}  // namespace tarnwick::platform

namespace tarnwick::net {

void DropProcessRights() { platform::DropAllCapabilities(); }

}  // namespace tarnwick::net
