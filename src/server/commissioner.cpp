/*
 * Answers BOOTP/DHCP requests for the devices of a plan and follows each one to an end state. A
 * request is matched by MAC to a planned device. Its reply comes from wire::ReplyTo with the
 * device's lease, is limited by a per-device budget, and is sent on the caller's socket. When a
 * reply hands over the address, an ARP probe for the planned IP goes to the shared ArpProbePool.
 * Poll collects probe outcomes by id and marks the device assigned, conflicting or silent.
 * devices_, leases_ and answering_ are parallel and indexed in plan order, and every state change
 * goes through Change, which notifies the observer.
 */
#include "server/commissioner.h"

#include <algorithm>

#include "server/rival_servers.h"

namespace tarnwick::server {

namespace {

std::uint64_t Key(const wire::MacAddress& mac) {
  std::uint64_t key = 0;
  for (std::uint8_t b : mac) key = (key << 8) | b;
  return key;
}

}  // namespace

const char* DeviceStateName(DeviceState state) {
  switch (state) {
    case DeviceState::kWaiting: return "waiting";
    case DeviceState::kAnswered: return "answered";
    case DeviceState::kAssigned: return "assigned";
    case DeviceState::kConflict: return "failed: conflict";
    case DeviceState::kNoAnswer: return "failed: no answer";
    case DeviceState::kStopped: return "stopped";
    case DeviceState::kDeclined: return "failed: declined";
    case DeviceState::kReleased: return "released";
    case DeviceState::kRelayed: return "acknowledged through relay";
    case DeviceState::kOtherServer: return "failed: other server";
  }
  return "?";
}

// Fills the three vectors in plan order, so one index serves all of them. For a repeated MAC,
// emplace keeps the first index, though both entries still get rows.
Commissioner::Commissioner(std::vector<plan::PlanEntry> plan, net::Ipv4Address server, ArpProbePool& probes, Clock clock,
                           Timing timing)
    : server_(server), probes_(probes), clock_(std::move(clock)), timing_(timing) {
  devices_.reserve(plan.size());
  for (plan::PlanEntry& entry : plan) {
    deviceByMac_.emplace(Key(entry.mac), devices_.size());
    DeviceStatus device;
    device.entry = std::move(entry);
    leases_.push_back(plan::LeaseOf(device.entry, server_));
    devices_.push_back(std::move(device));
  }
  answering_.resize(devices_.size());
}

RequestOutcome Commissioner::HandleRequest(std::span<const std::uint8_t> datagram, net::UdpSocket& socket,
                                           const net::Arrival& arrival) {
  const std::optional<wire::BootRequest> request = wire::ParseBootRequest(datagram, arrival);
  // A datagram that ParseBootRequest cannot read is ignored without touching any device.
  return request ? HandleRequest(*request, socket) : RequestOutcome::kIgnored;
}

RequestOutcome Commissioner::HandleRequest(const wire::BootRequest& request, net::UdpSocket& socket) {
  const wire::MacAddress mac = request.mac();
  const auto found = deviceByMac_.find(Key(mac));
  if (found == deviceByMac_.end()) {
    Unplanned(mac, request.kind());
    return RequestOutcome::kUnplanned;
  }

  const std::size_t index = found->second;
  DeviceStatus& device = devices_[index];
  const auto now = clock_();
  // The request is counted and its kind recorded even when no reply follows.
  ++device.requests;
  device.lastKind = request.kind();
  const auto type = request.options().messageType;
  if (type == wire::DhcpType::kDecline || type == wire::DhcpType::kRelease) {
    // Only the client we acknowledged gives back or declines what we gave it.
    Answering& answering = answering_[index];
    // Both checks must pass: the server identifier names this server, and this server's latest
    // reply to the device was an ACK. Otherwise nothing changes.
    if (request.options().serverIdentifier != server_ || !answering.acknowledged) return RequestOutcome::kNotAnswered;
    answering.acknowledged = false;
    // Dropping the pending check keeps a late probe outcome from marking the device assigned or
    // conflicting.
    DropCheck(index);
    if (type == wire::DhcpType::kDecline) {
      Fail(device, plan::AssignFailure::Declined());
    } else {
      Change(device, DeviceState::kReleased);
    }
    return RequestOutcome::kNotAnswered;
  }
  const auto& chosen = request.options().serverIdentifier;
  // This applies only in kAnswered. A REQUEST naming another server once the device has reached an
  // end state goes on to ReplyTo.
  if (type == wire::DhcpType::kRequest && chosen && *chosen != server_ && device.state == DeviceState::kAnswered) {
    // It took another server's offer: ours is not coming.
    answering_[index].acknowledged = false;
    DropCheck(index);
    Fail(device, plan::AssignFailure::OtherServer(*chosen, NeighbourMac(probes_.host(), *chosen)));
    return RequestOutcome::kNotAnswered;
  }
  const wire::Reply reply = wire::ReplyTo(request, leases_[index]);
  // ReplyTo decides whether the request gets an answer at all. kNone leaves the state alone.
  if (reply.kind == wire::ReplyKind::kNone) return RequestOutcome::kNotAnswered;
  // The budget is spent only on replies that would be sent, so requests left unanswered do not use
  // it.
  if (!answering_[index].budget.Take(now)) return RequestOutcome::kLimited;
  device.lastReply = reply.kind;
  // lastReply is set before sending, so it holds even when the send fails, while acknowledged and
  // the round stay as they were.
  if (!socket.SendTo(reply.bytes.span(), reply.destination.address, reply.destination.port).ok()) {
    return RequestOutcome::kSendFailed;
  }
  // Any reply other than an ACK clears acknowledged, so a later RELEASE or DECLINE is no longer
  // accepted.
  answering_[index].acknowledged = reply.kind == wire::ReplyKind::kAck;
  // A reply for which HandsOutAddress is false leaves the round, the deadline and the probes
  // unchanged.
  if (!wire::HandsOutAddress(reply.kind)) return RequestOutcome::kAnswered;
  // A device that had come to an end and asks again (a power cycle) starts a new round.
  if (!device.inRound) {
    device.inRound = true;
    // firstRequest marks the start of the round, and Poll measures timeToAssigned from it.
    device.firstRequest = now;
    device.timeToAssigned.reset();
    device.conflictMac.reset();
    answering_[index].unanswered = false;
    answering_[index].probeFailure = net::ErrorKind::kNone;
  }
  // Each address-handing reply moves the deadline on. With a checkTime of 10 s, replies at 0 s and
  // 4 s leave checkUntil at 14 s.
  device.checkUntil = now + timing_.checkTime;
  if (reply.destination.route == wire::ReplyDestination::Route::kRelay && reply.kind != wire::ReplyKind::kOffer) {
    // Through a relay agent: the device is beyond a router, where ARP does
    // not reach. The answer is the last thing that can be known of it.
    DropCheck(index);
    Change(device, DeviceState::kRelayed, reply.destination.address);
    return RequestOutcome::kAnswered;
  }
  if (device.state != DeviceState::kAnswered) Change(device, DeviceState::kAnswered);
  // A DHCP client takes the address only with the ACK; found there before it
  // (and the run ended), the client would never get its ACK.
  if (reply.kind != wire::ReplyKind::kOffer && !device.probing) StartProbe(index);
  return RequestOutcome::kAnswered;
}

void Commissioner::Poll() {
  for (const ArpProbeOutcome& outcome : probes_.Collect()) {
    // An id not in the map belongs to a dropped check or to another user of the shared pool, and
    // is skipped.
    const auto found = deviceByProbe_.find(outcome.id);
    if (found == deviceByProbe_.end()) continue;
    const std::size_t index = found->second;
    deviceByProbe_.erase(found);
    DeviceStatus& device = devices_[index];
    device.probing = false;
    if (device.state != DeviceState::kAnswered) continue;  // ended meanwhile

    const auto now = clock_();
    // Only an answer with a 6-byte hardware address is compared; an answer of any other length
    // counts as no answer.
    if (outcome.result.ok() && outcome.result.value.length == 6) {
      wire::MacAddress answered{};
      std::copy_n(outcome.result.value.hardwareAddress.begin(), 6, answered.begin());
      if (answered == device.entry.mac) {
        // With the first request at 0 s and a matching answer collected at 1.3 s, timeToAssigned
        // is 1.3 s, measured to the collection.
        device.timeToAssigned = now - device.firstRequest;
        Change(device, DeviceState::kAssigned);
      } else {
        device.conflictMac = answered;
        Fail(device, plan::AssignFailure::Held(answered));
      }
      continue;
    }
    // A timeout, or a success without a 6-byte address, marks the device silent. Any other error
    // is kept as probeFailure.
    if (outcome.result.ok() || outcome.result.status.kind == net::ErrorKind::kTimedOut) {
      answering_[index].unanswered = true;
    } else {
      answering_[index].probeFailure = outcome.result.status.kind;
    }
    // Probes follow one another until checkUntil. The first empty outcome after that ends the
    // device as no answer.
    if (now < device.checkUntil) {
      StartProbe(index);
    } else {
      Fail(device, NoAnswerFailure(index, timing_.checkTime));
    }
  }
  // Offered but never asked for (it took another server's offer, or went away).
  const auto now = clock_();
  for (std::size_t index = 0; index < devices_.size(); ++index) {
    DeviceStatus& device = devices_[index];
    // Catches devices with no probe pending, such as one that got only an OFFER, which starts
    // none.
    if (device.state == DeviceState::kAnswered && !device.probing && now >= device.checkUntil) {
      Fail(device, NoAnswerFailure(index, timing_.checkTime));
    }
  }
}

void Commissioner::Finish() {
  // Calls Poll first, so outcomes that have already finished count before the remaining devices
  // are failed.
  Poll();
  const auto now = clock_();
  for (std::size_t index = 0; index < devices_.size(); ++index) {
    DeviceStatus& device = devices_[index];
    if (device.state != DeviceState::kAnswered) continue;
    // The run ends first: the device had the time since its last answer.
    const auto given = now - (device.checkUntil - timing_.checkTime);
    // The time since the last reply is checkUntil minus checkTime, taken from now: a last reply at
    // 3 s and Finish at 5 s give 2 s. The result is clamped at 0.
    Fail(device, NoAnswerFailure(index, std::max(std::chrono::milliseconds(0),
                                                 std::chrono::duration_cast<std::chrono::milliseconds>(given))));
  }
}

plan::AssignFailure Commissioner::NoAnswerFailure(std::size_t index, std::chrono::milliseconds wait) const {
  const DeviceStatus& device = devices_[index];
  const Answering& answering = answering_[index];
  // Only an ACK or a BOOTP reply hands the address over; after an OFFER (or a
  // NAK) the device had yet to ask for it.
  if (device.lastReply != wire::ReplyKind::kAck && device.lastReply != wire::ReplyKind::kBootp) {
    return plan::AssignFailure::NoRequest(wait);
  }
  // A probe error is reported only when no probe of this round timed out or came back empty;
  // otherwise the device counts as silent.
  if (!answering.unanswered && answering.probeFailure != net::ErrorKind::kNone) {
    return plan::AssignFailure::CheckFailed(answering.probeFailure);
  }
  // An ACK gives TookButSilent and a BOOTP reply gives Silent, each with the wait.
  return device.lastReply == wire::ReplyKind::kAck ? plan::AssignFailure::TookButSilent(wait) : plan::AssignFailure::Silent(wait);
}

void Commissioner::Stop() {
  // With the map cleared, Poll skips any outcome still in the pool for these probes.
  deviceByProbe_.clear();
  for (DeviceStatus& device : devices_) {
    device.probing = false;
    if (device.state == DeviceState::kAnswered) Change(device, DeviceState::kStopped);
  }
}

bool Commissioner::AllAnswered() const {
  return std::all_of(devices_.begin(), devices_.end(), [](const DeviceStatus& d) {
    // Relayed counts here because nothing more can be learned of the device. Both this and
    // AllAssigned are true for an empty plan.
    return d.state == DeviceState::kAssigned || d.state == DeviceState::kRelayed;
  });
}

bool Commissioner::AllAssigned() const {
  return std::all_of(devices_.begin(), devices_.end(),
                     [](const DeviceStatus& d) { return d.state == DeviceState::kAssigned; });
}

std::size_t Commissioner::CountIn(DeviceState state) const {
  return static_cast<std::size_t>(
      std::count_if(devices_.begin(), devices_.end(), [&](const DeviceStatus& d) { return d.state == state; }));
}

void Commissioner::StartProbe(std::size_t index) {
  DeviceStatus& device = devices_[index];
  // A fresh id from the shared pool, so an outcome left over from an earlier check is never
  // matched to this one.
  const std::uint64_t id = probes_.NewId();
  deviceByProbe_.emplace(id, index);
  device.probing = true;
  probes_.Submit(ArpProbeJob{id, device.entry.ip, server_, timing_.probeTime});
}

void Commissioner::DropCheck(std::size_t index) {
  for (auto it = deviceByProbe_.begin(); it != deviceByProbe_.end();) {
    // Removes every probe id mapped to this device, so Poll skips their outcomes.
    it = it->second == index ? deviceByProbe_.erase(it) : std::next(it);
  }
  devices_[index].probing = false;
}

void Commissioner::Change(DeviceStatus& device, DeviceState state, net::Ipv4Address relay,
                          std::optional<plan::AssignFailure> failure) {
  // Any state but kAnswered ends the round, so the next address-handing reply starts a new one,
  // even when the change below is skipped.
  if (state != DeviceState::kAnswered) device.inRound = false;
  // A copy of a datagram (a relay forwards a RELEASE it overheard) or a
  // retransmission would otherwise print and record the same end twice.
  if (device.state == state && device.relay == relay && device.failure == failure) return;
  device.state = state;
  device.relay = relay;
  device.failure = std::move(failure);
  if (observer_) observer_->DeviceChanged(device);
}

void Commissioner::Fail(DeviceStatus& device, const plan::AssignFailure& failure) {
  using Kind = plan::AssignFailure::Kind;
  // Every failure kind other than held, declined and other server maps to kNoAnswer.
  DeviceState state = DeviceState::kNoAnswer;
  if (failure.kind == Kind::kHeld) state = DeviceState::kConflict;
  if (failure.kind == Kind::kDeclined) state = DeviceState::kDeclined;
  if (failure.kind == Kind::kOtherServer) state = DeviceState::kOtherServer;
  Change(device, state, {}, failure);
}

void Commissioner::Unplanned(const wire::MacAddress& mac, wire::RequestKind kind) {
  const auto found = unplannedByMac_.find(Key(mac));
  if (found != unplannedByMac_.end()) {
    UnplannedDevice& device = unplanned_[found->second];
    ++device.requests;
    device.kind = kind;
    return;
  }
  if (unplanned_.size() >= kMaxUnplanned) return;  // a flood of made-up MACs
  unplannedByMac_.emplace(Key(mac), unplanned_.size());
  // A new MAC is added only below kMaxUnplanned. A MAC refused once is not counted later, while
  // known ones keep counting.
  unplanned_.push_back(UnplannedDevice{mac, kind, 1});
  if (observer_) observer_->UnplannedSeen(unplanned_.back());
}

}  // namespace tarnwick::server
