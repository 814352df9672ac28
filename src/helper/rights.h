#pragma once

// The helper's two rights: cap_net_bind_service and cap_net_raw. They stay in
// the permitted set only and are raised on the calling thread just around the
// one call that needs them (platform::ScopedRight).

namespace tarnwick::helper {

// At start: clears the ambient and inheritable sets and every permitted
// capability but the two rights; nothing stays effective.
void KeepOnlyNetworkRights();

}  // namespace tarnwick::helper
