#pragma once

// The helper's two rights: cap_net_bind_service and cap_net_raw. They stay in
// the permitted set only and are raised on the calling thread just around the
// one call that needs them.

namespace tarnwick::helper {

enum class Right { kBindLowPort, kRawPackets };

// At start: clears the ambient and inheritable sets and every permitted
// capability but the two rights; nothing stays effective.
void KeepOnlyNetworkRights();

// Raises `right` into the calling thread's effective set when it is permitted,
// and lowers it again when destroyed. errno survives both.
class RaisedRight {
 public:
  explicit RaisedRight(Right right);
  RaisedRight(const RaisedRight&) = delete;
  RaisedRight& operator=(const RaisedRight&) = delete;
  ~RaisedRight();

 private:
  int capability_;
  bool raised_ = false;
};

}  // namespace tarnwick::helper
