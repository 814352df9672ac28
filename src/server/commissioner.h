#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/host_services.h"
#include "plan/assign_failure.h"
#include "plan/plan.h"
#include "plan/planned_reply.h"
#include "server/arp_probe_pool.h"
#include "server/reply_budget.h"
#include "wire/boot_request.h"
#include "wire/bootp_message.h"
#include "wire/reply.h"
#include "wire/request_kind.h"

namespace tarnwick::server {

// Where a planned device stands.
enum class DeviceState : std::uint8_t {
  kWaiting,   // no request yet
  kAnswered,  // answered; the ARP check runs
  kAssigned,  // it answers ARP at its planned address
  kConflict,  // another MAC answers at the planned address
  kNoAnswer,  // nobody answered at the address within the check's time
  kStopped,   // its check was under way when the run ended
  kDeclined,  // the device declined the address (DHCPDECLINE: it found it in use)
  kReleased,  // the device gave the address back (DHCPRELEASE)
  kRelayed,   // acknowledged through a relay agent, where no ARP check reaches: not checked
  kOtherServer,  // after our answer it asked another DHCP server for its lease
};

// "waiting", "answered", "assigned", "failed: conflict", "failed: no answer", "stopped",
// "failed: declined", "released", "acknowledged through relay", "failed: other server".
const char* DeviceStateName(DeviceState state);
inline bool IsFailed(DeviceState state) {
  return state == DeviceState::kConflict || state == DeviceState::kNoAnswer || state == DeviceState::kDeclined ||
         state == DeviceState::kOtherServer;
}

struct DeviceStatus {
  plan::PlanEntry entry;
  DeviceState state = DeviceState::kWaiting;
  int requests = 0;
  wire::RequestKind lastKind = wire::RequestKind::kBootp;
  wire::ReplyKind lastReply = wire::ReplyKind::kNone;
  // The round's first request: the first ever, or the first after the device
  // had come to an end (assigned or failed) and asked again.
  std::chrono::steady_clock::time_point firstRequest{};
  std::chrono::steady_clock::time_point checkUntil{};
  std::optional<std::chrono::steady_clock::duration> timeToAssigned;  // first request to the ARP answer
  std::optional<wire::MacAddress> conflictMac;
  std::optional<plan::AssignFailure> failure;  // why, in a failed state
  net::Ipv4Address relay;  // kRelayed: the relay agent (giaddr) the answer went through
  bool probing = false;
  bool inRound = false;  // asked since the last end
};

struct UnplannedDevice {
  wire::MacAddress mac{};
  wire::RequestKind kind = wire::RequestKind::kBootp;
  int requests = 0;
};

// Told of every change, in the tick that makes it.
class CommissionObserver {
 public:
  virtual ~CommissionObserver() = default;
  virtual void DeviceChanged(const DeviceStatus& device) = 0;
  // The first request of a MAC the plan does not name.
  virtual void UnplannedSeen(const UnplannedDevice& device) = 0;
};

// What became of one request.
enum class RequestOutcome : std::uint8_t {
  kAnswered,    // a planned MAC, sent its reply
  kNotAnswered, // a planned MAC, but its request called for no reply
  kSendFailed,  // a planned MAC, the reply could not be sent
  kLimited,     // a planned MAC that asked too often: not answered this time (ReplyBudget)
  kUnplanned,   // listed, never answered
  kIgnored,     // not a BOOTREQUEST
};

// Answers the devices of a plan as their requests arrive and checks with ARP,
// without blocking, that each took its address. The caller's tick hands in
// every request it reads (HandleRequest) and calls Poll to collect the checks.
class Commissioner {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  struct Timing {
    // As long as the dialog's check; devices that check for conflicts first
    // take 5 to 7 s.
    std::chrono::milliseconds checkTime{15000};
    std::chrono::milliseconds probeTime{net::kArpAnswerTime};
  };
  // Far above any real segment, as the client table's.
  static constexpr std::size_t kMaxUnplanned = 10000;

  Commissioner(std::vector<plan::PlanEntry> plan, net::Ipv4Address server, ArpProbePool& probes, Clock clock, Timing timing);
  Commissioner(std::vector<plan::PlanEntry> plan, net::Ipv4Address server, ArpProbePool& probes, Clock clock)
      : Commissioner(std::move(plan), server, probes, std::move(clock), Timing{}) {}
  Commissioner(const Commissioner&) = delete;
  Commissioner& operator=(const Commissioner&) = delete;

  void SetObserver(CommissionObserver* observer) { observer_ = observer; }

  // One request read from port 67. A planned MAC is answered at once on
  // `socket` (ReplyTo its lease; a few times a second at most) and
  // its ARP check started (for a DHCP client with the ACK, not the OFFER); a
  // DECLINE or RELEASE that names our server identifier and follows our ACK
  // ends its round (any other is no concern of ours, or a forgery), and so
  // does a REQUEST to another server after our answer; an unplanned one is
  // listed only.
  RequestOutcome HandleRequest(const wire::BootRequest& request, net::UdpSocket& socket);
  // The same for a datagram as read, taken in first (kIgnored when it is no
  // BOOTREQUEST); an arrival the host could not tell counts as a broadcast
  // from a client without an address.
  RequestOutcome HandleRequest(std::span<const std::uint8_t> datagram, net::UdpSocket& socket,
                               const net::Arrival& arrival = {});
  // Takes the finished probes: assigned on the device's own MAC, a conflict
  // on another, else probes again until the check's time is over. A device
  // offered an address that never asks for it ends when that time is over.
  // Every failed end carries its reason (DeviceStatus::failure).
  void Poll();
  // At the end of a run: every check still running ends as "no answer".
  void Finish();
  // The run ends early (the list or the adapter changed): every check still
  // running ends as "stopped", and what its probes find later is dropped.
  void Stop();

  const std::vector<DeviceStatus>& devices() const { return devices_; }
  const std::vector<UnplannedDevice>& unplanned() const { return unplanned_; }
  bool AllAssigned() const;
  // Every device assigned, or acknowledged through a relay (as far as can be known).
  bool AllAnswered() const;
  std::size_t CountIn(DeviceState state) const;

 private:
  void StartProbe(std::size_t index);
  // Its check ends; the answer of a probe still under way is dropped.
  void DropCheck(std::size_t index);
  // Tells the observer, once per change: the same state again is no change.
  void Change(DeviceStatus& device, DeviceState state, net::Ipv4Address relay = {},
              std::optional<plan::AssignFailure> failure = std::nullopt);
  // Ends the device's round in the failed state that `failure` stands for.
  void Fail(DeviceStatus& device, const plan::AssignFailure& failure);
  // Why a device whose check ran out after `wait` failed.
  plan::AssignFailure NoAnswerFailure(std::size_t index, std::chrono::milliseconds wait) const;
  void Unplanned(const wire::MacAddress& mac, wire::RequestKind kind);

  // What the answers keep of each device beside its status.
  struct Answering {
    ReplyBudget budget;
    bool acknowledged = false;  // our last reply to it was an ACK: it may RELEASE or DECLINE
    // Of the round's probes: one that nobody answered, and the last that could not run.
    bool unanswered = false;
    net::ErrorKind probeFailure = net::ErrorKind::kNone;
  };

  std::vector<DeviceStatus> devices_;
  std::vector<wire::DhcpLease> leases_;     // one per device: what its entry hands out
  std::vector<Answering> answering_;  // one per device
  net::Ipv4Address server_;
  ArpProbePool& probes_;
  Clock clock_;
  Timing timing_;
  CommissionObserver* observer_ = nullptr;
  std::unordered_map<std::uint64_t, std::size_t> deviceByMac_;
  std::vector<UnplannedDevice> unplanned_;
  std::unordered_map<std::uint64_t, std::size_t> unplannedByMac_;
  std::unordered_map<std::uint64_t, std::size_t> deviceByProbe_;
};

}  // namespace tarnwick::server
