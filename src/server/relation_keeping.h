#pragma once

#include <functional>
#include <string>

#include "plan/relation_book.h"
#include "plan/relation_history.h"
#include "server/address_keeper.h"
#include "server/commissioner.h"

namespace tarnwick::server {

// What follows an automatic answer once its device is assigned: the address
// source its row names ("After assigning") is set on the keeper's threads,
// so the answers go on meanwhile; the tick's Poll puts the result in the
// row's state ("assigned 09:41:07, kept: static, confirmed") and the history.
class RelationKeeping final : public CommissionObserver {
 public:
  // `timestamp` gives the history's time: "2026-12-16 09:41:07".
  RelationKeeping(AddressKeeper& keeper, plan::RelationBook& book, plan::History& history,
                  std::function<std::string()> timestamp);

  // CommissionObserver: told after the relation list took the change.
  void DeviceChanged(const DeviceStatus& device) override;
  void UnplannedSeen(const UnplannedDevice& /*device*/) override {}

  // Takes what the keeper finished.
  void Poll();

  // Where the history's records get the device's maker, host name and vendor class.
  void SetDeviceNames(std::function<plan::DeviceNames(const wire::MacAddress&)> namesOf) { namesOf_ = std::move(namesOf); }

 private:
  // Its row's state with `after`, while the row still stands assigned at `ip`.
  void ShowAfter(const wire::MacAddress& mac, net::Ipv4Address ip, const std::string& after);

  AddressKeeper& keeper_;
  plan::RelationBook& book_;
  plan::History& history_;
  std::function<std::string()> timestamp_;
  std::function<plan::DeviceNames(const wire::MacAddress&)> namesOf_;
};

}  // namespace tarnwick::server
