#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "plan/time_of_day.h"
#include "server/address_keeper.h"
#include "server/commissioner.h"

namespace tarnwick::cli {

// What became of the plan's sources, for the summary: each device's last result.
struct KeepTally {
  enum class Kind { kConfirmed, kFailed, kNotEnip };
  struct Result {
    Kind kind = Kind::kFailed;
    std::string text;  // "kept: static, confirmed", "not kept: <reason>"
  };
  std::size_t planned = 0;  // devices whose plan line names a source
  std::map<wire::MacAddress, Result> results;

  // Set and read back.
  std::size_t confirmed() const { return Count(Kind::kConfirmed); }
  // Refused, not confirmed, or stopped answering.
  std::size_t failed() const { return Count(Kind::kFailed); }
  // Nothing there that speaks EtherNet/IP: a warning only.
  std::size_t notEnip() const { return Count(Kind::kNotEnip); }
  std::size_t Count(Kind kind) const;
};

// What follows each assignment of `commission`: the source the plan names is
// set on the device on the keeper's threads, so the loop goes on answering
// the others, and each result is printed on a line of its own as it comes.
class CommissionKeeping {
 public:
  CommissionKeeping(server::AddressKeeper& keeper, std::size_t planned, std::ostream& out,
                    std::function<plan::TimeOfDay()> timeOfDay);

  // Called with every change the commissioner reports.
  void DeviceChanged(const server::DeviceStatus& device);
  // Prints what has finished.
  void Poll();
  // Nothing queued or under way.
  bool Idle() const { return keeper_.Idle(); }
  // Waits for what is under way (each operation keeps to its own limit) and prints it.
  void Finish();

  const KeepTally& tally() const { return tally_; }

 private:
  server::AddressKeeper& keeper_;
  std::ostream& out_;
  std::function<plan::TimeOfDay()> timeOfDay_;
  std::map<wire::MacAddress, std::string> names_;
  KeepTally tally_;
};

// The line of one result: "<mac> <ip> kept: static, confirmed (<identity>)[ "name"]";
// for a device that is no EtherNet/IP device, "warning: " before the reason.
std::string KeepLine(const server::KeepOutcome& outcome, const std::string& name);

}  // namespace tarnwick::cli
