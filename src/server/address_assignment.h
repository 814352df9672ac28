#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "net/host_services.h"
#include "net/nic_util.h"
#include "plan/assign_failure.h"
#include "server/client_table.h"
#include "server/dialog_port.h"
#include "server/request_listener.h"
#include "wire/reply.h"

namespace tarnwick::server {

inline constexpr const char* kSelectMacMessage = "Please select MAC address";
inline constexpr const char* kSendErrorMessage = "Error: Sendto error, could not send bootp response";
inline constexpr const char* kCheckingMessage = "Checking IP";
inline constexpr const char* kAssignedMessage = "New IP Assigned";
inline constexpr const char* kAssignFailedMessage = "Assigning IP failed";

// "." to "....." for attempt numbers 0 to 4, then again from ".".
std::string ProgressDots(int attempt);

// What the message area shows when a Write that was sent fails: the send
// error's text when the reply could not be sent, else "Assigning IP failed"
// with the reason on a line of its own.
std::string WriteFailureMessage(const plan::AssignFailure& failure);

// How a Write that was sent ended, for whoever keeps a record of it.
struct WriteOutcome {
  wire::MacAddress mac{};
  net::Ipv4Address ip;
  net::Ipv4Address mask;
  net::Ipv4Address gateway;  // 0.0.0.0: no router
  bool assigned = false;     // the device answered at its new address
  std::string message;       // what the message area shows
  std::optional<plan::AssignFailure> failure;  // why, when it was not assigned
  wire::NameService nameService = {};  // the DNS servers and domain name it was handed
};

// The "Write" and "Clear" (message) buttons: send the selected client its
// address, mask and gateway, then check with ARP that it answers there. A
// BOOTP client gets one BOOTREPLY; a DHCP client (its request carries a DHCP
// message type) is led through OFFER, REQUEST and ACK first.
class AddressAssignment {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr int kMaxAttempts = 5;
  // How long the ARP check gives the device: five probes of a host's usual length.
  static constexpr std::chrono::milliseconds kCheckTime = kMaxAttempts * net::kArpAnswerTime;

  // How long another device may take to show that it already holds the
  // typed address, before anything is sent.
  static constexpr std::chrono::milliseconds kInUseProbeTime{300};

  AddressAssignment(net::HostServices& host, const net::CNICUtil& nics, const ClientTable& clients,
                    RequestListener& listener, DialogPort& dialog, Clock clock = std::chrono::steady_clock::now);

  void Write();
  void ClearMessage();

  // Called after every Write that was sent, once its end is in the message area.
  void SetOutcomeObserver(std::function<void(const WriteOutcome&)> observer) { outcome_ = std::move(observer); }
  // The host name a DHCP client is sent with its lease (empty: none), e.g.
  // its name in the relation list.
  void SetHostNameSource(std::function<std::string(const wire::MacAddress&)> source) { hostName_ = std::move(source); }
  // The DNS servers and domain name a device is handed with its address
  // (none: no options 6 and 15), e.g. its relation list entry's or the Write
  // options'.
  void SetNameServiceSource(std::function<wire::NameService(const wire::MacAddress&)> source) {
    nameService_ = std::move(source);
  }

 private:
  // The operator's input: false when it was refused or the operator chose
  // not to write it.
  bool ConfirmInput(const wire::MacAddress& device);
  void WriteDhcp(const ClientRecord& record, const wire::DhcpLease& lease);
  // One ARP probe on a worker thread; meanwhile the listener keeps answering.
  net::Result<net::ArpAnswer> ProbeServing(net::Ipv4Address address, net::Ipv4Address server, std::chrono::milliseconds timeout);
  // Up to five ARP probes for `address`; the final text of the message area.
  // `acknowledged`: a DHCP client asked for the address and got its ACK, so
  // it may decline it meanwhile, which ends the check.
  void CheckAddress(net::Ipv4Address address, net::Ipv4Address server, const wire::MacAddress& mac, bool acknowledged);
  // The end of a Write that was sent (assigned when there is no failure): the
  // message area's last text, and its report.
  void Finish(const std::optional<plan::AssignFailure>& failure, net::Ipv4Address address, const wire::MacAddress& mac);

  net::HostServices& host_;
  const net::CNICUtil& nics_;
  const ClientTable& clients_;
  RequestListener& listener_;
  DialogPort& dialog_;
  Clock clock_;
  std::function<void(const WriteOutcome&)> outcome_;
  std::function<std::string(const wire::MacAddress&)> hostName_;
  std::function<wire::NameService(const wire::MacAddress&)> nameService_;
  wire::NameService handedOut_;  // of the Write under way, for its report
};

}  // namespace tarnwick::server
