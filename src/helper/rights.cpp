/*
 * Narrows the process's capabilities to the two network rights. The ambient set is cleared first.
 * Then an empty capability state regains, in its permitted set only, those of the two that are
 * already permitted, and it replaces the current state.
 */
#include "helper/rights.h"

#include <sys/capability.h>
#include <sys/prctl.h>

namespace tarnwick::helper {

namespace {

constexpr cap_value_t kNetworkRights[] = {CAP_NET_BIND_SERVICE, CAP_NET_RAW};

bool IsPermitted(cap_t caps, cap_value_t capability) {
  cap_flag_value_t value = CAP_CLEAR;
  return cap_get_flag(caps, capability, CAP_PERMITTED, &value) == 0 && value == CAP_SET;
}

}  // namespace

void KeepOnlyNetworkRights() {
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  cap_t current = cap_get_proc();
  cap_t kept = cap_init();  // all sets empty
  if (current && kept) {
    for (const cap_value_t right : kNetworkRights) {
      if (IsPermitted(current, right)) cap_set_flag(kept, CAP_PERMITTED, 1, &right, CAP_SET);
    }
    cap_set_proc(kept);
  }
  cap_free(kept);
  cap_free(current);
}

}  // namespace tarnwick::helper
