#pragma once

// The dialog's side of tarnwick-net-helper: starts the helper on first need
// and asks it for a bound BOOTP socket or an ARP probe. Safe to call from
// several threads; probes of different threads overlap in the helper.

#include <sys/types.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "helper_protocol/helper_protocol.h"
#include "platform/linux/unique_fd.h"

namespace tarnwick::platform {

struct HelperSocketReply {
  bool available = false;  // false: no helper could be started, or it ended
  int error = 0;           // the helper's errno for the request, 0 on success
  UniqueFd socket;
};

struct HelperProbeReply {
  bool available = false;
  int error = 0;  // ETIMEDOUT when nobody answered
  std::optional<helper::HardwareAddress> hardwareAddress;
};

class NetHelperClient {
 public:
  // `helperPath`: the helper's executable, never looked up in PATH.
  explicit NetHelperClient(std::string helperPath);
  NetHelperClient(const NetHelperClient&) = delete;
  NetHelperClient& operator=(const NetHelperClient&) = delete;
  // Closes the channel, which ends the helper, and reaps it.
  ~NetHelperClient();

  // A UDP socket bound to 0.0.0.0:67 on the Ethernet device `device`; the
  // helper refuses an empty name or another kind of link with ENODEV.
  HelperSocketReply OpenBootpSocket(const std::string& device);
  HelperProbeReply ProbeArp(const std::string& device, const helper::Address& target, const helper::Address& sender,
                            std::chrono::milliseconds timeout);

  // The helper's process id, -1 before it was started.
  pid_t helperPid() const;

 private:
  struct Reply {
    bool available = false;
    helper::Answer answer;
    UniqueFd socket;
  };

  Reply Ask(helper::Request request, std::chrono::milliseconds timeout);
  bool StartLocked();
  // Reads one answer with the lock released; false when the channel is gone.
  bool ReadOne(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline);
  void FailLocked();

  const std::string helperPath_;
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  UniqueFd channel_;
  pid_t pid_ = -1;
  bool failed_ = false;
  bool reading_ = false;  // a thread reads the channel with the lock released: it is not closed meanwhile
  std::uint32_t nextId_ = 1;
  std::set<std::uint32_t> waiting_;
  std::map<std::uint32_t, Reply> ready_;
  std::thread reaper_;  // starts the helper and waits for its end
  // Probes asked and not yet answered: never more than the helper runs.
  std::size_t probesInFlight_ = 0;
  std::condition_variable probeSlotFree_;
  std::atomic<bool> exited_{false};
};

// The helper installed beside the running executable
// (<its directory>/../libexec/tarnwick/tarnwick-net-helper), found through
// /proc/self/exe: never through PATH or the environment.
std::string HelperBesideExecutable();

}  // namespace tarnwick::platform
