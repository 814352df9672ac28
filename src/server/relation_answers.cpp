/*
 * Wraps one Commissioner per run over the relation book's entries. It mirrors every device change
 * into the book and, once a device reaches an end state, into the history. Start stops any earlier
 * run before creating the next. The request and poll calls are forwarded only while a run exists,
 * so they do nothing before Start or after Stop; the destructor stops the run too.
 */
#include "server/relation_answers.h"

#include <cstdio>

namespace tarnwick::server {

namespace {

// The relation list's state of a device, and its history result once it has one.
plan::RelationState StateOf(const DeviceStatus& device, plan::TimeOfDay now) {
  switch (device.state) {
    case DeviceState::kWaiting:
      return {};
    case DeviceState::kAnswered:
      return {plan::RelationState::Kind::kAnswered, {}, {}};
    case DeviceState::kAssigned:
      // Only an assigned device carries the time of day; a relayed one carries its relay agent's
      // address.
      return {plan::RelationState::Kind::kAssigned, now, {}};
    case DeviceState::kConflict:
    case DeviceState::kNoAnswer:
    case DeviceState::kDeclined:
    case DeviceState::kOtherServer:
      // Every failed state carries the device's stored failure, or a default one when none was
      // kept.
      return {plan::RelationState::Kind::kFailed, {}, device.failure.value_or(plan::AssignFailure{})};
    case DeviceState::kStopped:
      return {plan::RelationState::Kind::kStopped, {}, {}};
    case DeviceState::kReleased:
      return {plan::RelationState::Kind::kReleased, {}, {}};
    case DeviceState::kRelayed:
      return {plan::RelationState::Kind::kRelayed, {}, {}, device.relay};
  }
  return {};
}

std::string HistoryResult(const plan::RelationState& state) {
  switch (state.kind) {
    case plan::RelationState::Kind::kAssigned: return "assigned";
    case plan::RelationState::Kind::kStopped: return "stopped";
    case plan::RelationState::Kind::kReleased: return "released";
    case plan::RelationState::Kind::kRelayed: return plan::RelayedText(state.relay);
    // DeviceChanged returns before waiting or answered states reach here, so the default covers
    // the failed kind.
    default: return plan::FailedText(state.failure);
  }
}

}  // namespace

RelationAnswers::RelationAnswers(ArpProbePool& probes, plan::RelationBook& book, plan::History& history, Clocks clocks)
    : probes_(probes), book_(book), history_(history), clocks_(std::move(clocks)) {}

RelationAnswers::~RelationAnswers() { Stop(); }

void RelationAnswers::Start(net::Ipv4Address server) {
  Stop();  // the old run's checks end before the new run's begin
  // The plan is the book's entries as they are now. Registering as observer routes each change
  // back to DeviceChanged.
  commissioner_ = std::make_unique<Commissioner>(book_.entries(), server, probes_, clocks_.steady);
  commissioner_->SetObserver(this);
}

void RelationAnswers::Stop() {
  if (!commissioner_) return;
  // Stopping before the reset ends the checks still running as "stopped" and drops what their
  // probes find later.
  commissioner_->Stop();
  commissioner_.reset();
}

void RelationAnswers::HandleRequest(const wire::BootRequest& request, net::UdpSocket& socket) {
  if (commissioner_) commissioner_->HandleRequest(request, socket);
}

void RelationAnswers::HandleRequest(std::span<const std::uint8_t> datagram, net::UdpSocket& socket,
                                    const net::Arrival& arrival) {
  if (commissioner_) commissioner_->HandleRequest(datagram, socket, arrival);
}

void RelationAnswers::Poll() {
  if (commissioner_) commissioner_->Poll();
}

void RelationAnswers::DeviceChanged(const DeviceStatus& device) {
  const plan::RelationState state = StateOf(device, clocks_.timeOfDay());
  // The book and the follower hear of every change; only end states go on to become a history
  // line.
  book_.SetState(device.entry.mac, state);
  if (follower_ != nullptr) follower_->DeviceChanged(device);
  if (state.kind == plan::RelationState::Kind::kWaiting || state.kind == plan::RelationState::Kind::kAnswered) return;
  const plan::PlanEntry& e = device.entry;
  const plan::DeviceNames names = namesOf_ ? namesOf_(e.mac) : plan::DeviceNames{};
  // The line's source is "auto", with an empty timestamp when no timestamp clock is set. A failed
  // append is only reported on stderr.
  const auto failure = history_.Append({clocks_.timestamp ? clocks_.timestamp() : std::string(), "auto",
                                        wire::FormatMac(e.mac), net::Ipv4Text(e.ip), net::Ipv4Text(e.mask),
                                        e.gateway ? net::Ipv4Text(*e.gateway) : std::string(),
                                        HistoryResult(state), names.maker, names.hostName, names.vendorClass});
  if (failure) std::fprintf(stderr, "Tarnwick: %s\n", failure->c_str());
}

}  // namespace tarnwick::server
