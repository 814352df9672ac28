#pragma once

// Least privilege: the two network rights Tarnwick needs are kept in the
// permitted set only and raised into the effective set just around the call
// that needs them. Without the right in the permitted set the call is simply
// tried (root passes as it is; anybody else gets the kernel's EACCES/EPERM).
// The one raise/lower of the program: the platform target and the network
// helper both link it (libc and libcap only).

namespace tarnwick::platform {

enum class Right {
  BindLowPort,  // cap_net_bind_service: bind a port below 1024
  RawPackets,   // cap_net_raw: open an AF_PACKET socket
};

// Raises `right` on the calling thread for the lifetime of the object when it
// is permitted but not yet effective, and lowers it again afterwards. Keeps
// errno untouched, so the guarded call's error survives the scope's end.
class ScopedRight {
 public:
  explicit ScopedRight(Right right);
  ScopedRight(const ScopedRight&) = delete;
  ScopedRight& operator=(const ScopedRight&) = delete;
  ~ScopedRight();

 private:
  int capability_;
  bool raised_ = false;
};

}  // namespace tarnwick::platform
