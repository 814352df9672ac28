#pragma once

// Where an EtherNet/IP device takes its address at start-up: read it, and
// set it ("keep this address" = static) with a read-back that confirms it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "enip/configuration_control.h"
#include "enip/messages.h"
#include "net/host_services.h"

namespace tarnwick::enip {

struct AddressSourceTimes {
  // The connect, and each reply, at most this long.
  std::chrono::milliseconds reply{3000};
  // The whole operation at most this long.
  std::chrono::milliseconds whole{10000};
};

// The steps, in the order they run, for a progress display.
enum class AddressSourceStep : std::uint8_t {
  kConnecting,   // TCP 44818 and RegisterSession
  kReading,      // Get_Attribute_Single of the configuration control
  kSetting,      // Set_Attribute_Single
  kConfirming,   // the read-back
  kIdentifying,  // waiting for the ListIdentity answer
};
// "connecting", "reading the address source", ...
std::string_view StepText(AddressSourceStep step);

enum class AddressSourceOutcome : std::uint8_t {
  kRead,            // only asked: the source was read
  kConfirmed,       // set, and the read-back shows the wanted method
  kNotConfirmed,    // the read-back shows another method
  kRefused,         // the device answered with an error status
  kNoReply,         // an EtherNet/IP device that stopped answering
  kNoAnswer,        // nothing answers at the address (connect timed out, no ARP answer)
  kNoListener,      // the address refuses TCP 44818
  kNotEtherNetIp,   // something listens there but does not speak EtherNet/IP
  kHostFailure,     // a socket call of this host failed
  kStopped,         // asked to stop before the end
};

struct AddressSourceResult {
  AddressSourceOutcome outcome = AddressSourceOutcome::kHostFailure;
  net::Ipv4Address device;
  std::optional<AddressMethod> wanted;
  std::optional<Identity> identity;  // when the device answered ListIdentity
  std::optional<std::uint32_t> before;  // configuration control as first read
  std::optional<std::uint32_t> after;   // as read back after the Set
  // One line for a person and for a history file: "kept: static, confirmed",
  // "source: DHCP", "nothing answers at 192.168.1.20", ...
  std::string text;
  // What exactly was wrong (a malformed reply's fault, a failed call), or empty.
  std::string detail;

  // Read, or set and confirmed.
  bool ok() const {
    return outcome == AddressSourceOutcome::kRead || outcome == AddressSourceOutcome::kConfirmed;
  }
  // Nothing there that speaks EtherNet/IP: a reason to try no more, as
  // opposed to a device that refused or did not confirm.
  bool noDevice() const {
    return outcome == AddressSourceOutcome::kNoAnswer || outcome == AddressSourceOutcome::kNoListener ||
           outcome == AddressSourceOutcome::kNotEtherNetIp;
  }
};

// The short line of a device's identity: "OpENer PC, vendor id 1, serial
// 0x0000abcd" (control characters of the name escaped).
std::string IdentityLine(const Identity& identity);
// Everything else it told: "device type 12, product code 65001, revision 2.3, status 0x0030, state 3".
std::string IdentityDetails(const Identity& identity);

// Runs the operation against one device. Qt-free and blocking, bounded by
// AddressSourceTimes::whole: the dialog runs it on a worker thread (one
// client per thread), the command line in its own. The host services'
// ConnectTcp and CreateUdpSocket are the only calls it makes.
class AddressSourceClient {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Progress = std::function<void(AddressSourceStep)>;

  explicit AddressSourceClient(net::HostServices& host, AddressSourceTimes times = {},
                               Clock clock = std::chrono::steady_clock::now);

  // Reads the identity and the configuration control; with `wanted`, sets
  // its method bits (keeping every other bit as the device reports it) and
  // reads it back: only a read-back naming `wanted` confirms. `progress` is
  // called on this thread as each step starts; `stop` ends the operation
  // between steps.
  AddressSourceResult Run(net::Ipv4Address device, std::optional<AddressMethod> wanted,
                          const Progress& progress = {}, std::stop_token stop = {});

 private:
  SenderContext NextContext();

  net::HostServices& host_;
  AddressSourceTimes times_;
  Clock clock_;
  std::uint64_t contextBase_ = 0;
  std::uint32_t counter_ = 0;
};

}  // namespace tarnwick::enip
