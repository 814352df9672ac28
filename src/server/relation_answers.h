#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "plan/relation_book.h"
#include "plan/relation_history.h"
#include "server/arp_probe_pool.h"
#include "server/client_table.h"
#include "server/commissioner.h"

namespace tarnwick::server {

// "Answer listed devices automatically": the plan's answers over the relation
// list. The listener's tap hands in every request, the dialog's tick polls the
// ARP checks (on worker threads, so the dialog never waits for one); each
// change shows in the list's State column, each end goes to the history.
class RelationAnswers final : public CommissionObserver {
 public:
  struct Clocks {
    Commissioner::Clock steady = std::chrono::steady_clock::now;
    ClientTable::Clock timeOfDay = plan::LocalTimeOfDay;
    std::function<std::string()> timestamp;  // for the history: "2026-12-16 09:41:07"
  };

  // The probes run on `probes`' threads; the book and the history take the results.
  RelationAnswers(ArpProbePool& probes, plan::RelationBook& book, plan::History& history, Clocks clocks);
  ~RelationAnswers() override;
  RelationAnswers(const RelationAnswers&) = delete;
  RelationAnswers& operator=(const RelationAnswers&) = delete;

  // Answers the list's devices as the server at `server` from now on; called
  // again after the list or the adapter changed.
  void Start(net::Ipv4Address server);
  // What the history records of a device beside its result: its maker, host
  // name and vendor class as the client list shows them. Unset: nothing.
  void SetDeviceNames(std::function<plan::DeviceNames(const wire::MacAddress&)> namesOf) { namesOf_ = std::move(namesOf); }
  void Stop();
  bool running() const { return commissioner_ != nullptr; }

  void HandleRequest(const wire::BootRequest& request, net::UdpSocket& socket);
  // A datagram as read (see Commissioner::HandleRequest).
  void HandleRequest(std::span<const std::uint8_t> datagram, net::UdpSocket& socket, const net::Arrival& arrival = {});
  void Poll();

  // Also told of every change, once the list shows it (what follows an
  // assignment); none: nobody.
  void SetFollower(CommissionObserver* follower) { follower_ = follower; }

  // CommissionObserver
  void DeviceChanged(const DeviceStatus& device) override;
  void UnplannedSeen(const UnplannedDevice& /*device*/) override {}  // the client list shows those

 private:
  ArpProbePool& probes_;
  plan::RelationBook& book_;
  plan::History& history_;
  Clocks clocks_;
  std::function<plan::DeviceNames(const wire::MacAddress&)> namesOf_;
  std::unique_ptr<Commissioner> commissioner_;  // while answering
  CommissionObserver* follower_ = nullptr;
};

}  // namespace tarnwick::server
