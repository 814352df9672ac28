#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "net/host_services.h"
#include "wire/bootp_message.h"

namespace tarnwick::plan {

// Why an address did not reach its device, as Write, the automatic answers
// and `commission` find it. The same value gives the same words everywhere:
// the second line after "Assigning IP failed", the history, the relation
// list's state and commission's lines.
struct AssignFailure {
  enum class Kind : std::uint8_t {
    kNoRequest,     // offered, but the device did not ask for it in time
    kDeclined,      // DHCPDECLINE: the device found the address in use
    kOtherServer,   // the device asked another DHCP server for its lease
    kOtherAddress,  // the device asked us for another address than the one offered
    kTookButSilent, // acknowledged, but nothing answers ARP at the address
    kSilent,        // BOOTP reply sent, nothing answers ARP at the address
    kHeld,          // another device answers ARP at the address
    kCheckFailed,   // the ARP check itself could not run
    kSendFailed,    // the reply could not be sent
    kReceiveFailed, // port 67 could not be read during the wait
  };

  Kind kind = Kind::kSilent;
  // kOtherServer: the server the device chose; kOtherAddress: the address it
  // asked for (0.0.0.0 when it named none).
  net::Ipv4Address address;
  // kHeld: the device that answers; kOtherServer: the server's, where the
  // host's neighbour table knows it.
  std::optional<wire::MacAddress> mac;
  std::chrono::milliseconds wait{0};  // kNoRequest, kTookButSilent, kSilent: how long it was given
  net::ErrorKind error = net::ErrorKind::kNone;  // kCheckFailed

  static AssignFailure Of(Kind kind) {
    AssignFailure failure;
    failure.kind = kind;
    return failure;
  }
  static AssignFailure NoRequest(std::chrono::milliseconds wait) { return Waited(Kind::kNoRequest, wait); }
  static AssignFailure Declined() { return Of(Kind::kDeclined); }
  static AssignFailure OtherServer(net::Ipv4Address server, std::optional<wire::MacAddress> mac) {
    AssignFailure failure = Of(Kind::kOtherServer);
    failure.address = server;
    failure.mac = mac;
    return failure;
  }
  static AssignFailure OtherAddress(net::Ipv4Address asked) {
    AssignFailure failure = Of(Kind::kOtherAddress);
    failure.address = asked;
    return failure;
  }
  static AssignFailure TookButSilent(std::chrono::milliseconds wait) { return Waited(Kind::kTookButSilent, wait); }
  static AssignFailure Silent(std::chrono::milliseconds wait) { return Waited(Kind::kSilent, wait); }
  static AssignFailure Held(std::optional<wire::MacAddress> holder) {
    AssignFailure failure = Of(Kind::kHeld);
    failure.mac = holder;
    return failure;
  }
  static AssignFailure CheckFailed(net::ErrorKind error) {
    AssignFailure failure = Of(Kind::kCheckFailed);
    failure.error = error;
    return failure;
  }
  static AssignFailure SendFailed() { return Of(Kind::kSendFailed); }
  static AssignFailure ReceiveFailed() { return Of(Kind::kReceiveFailed); }

  bool operator==(const AssignFailure&) const = default;

 private:
  static AssignFailure Waited(Kind kind, std::chrono::milliseconds wait) {
    AssignFailure failure = Of(kind);
    failure.wait = wait;
    return failure;
  }
};

// The reason in words, e.g. "the device chose the DHCP server 192.168.77.9
// (MAC 02:00:00:00:00:09)" or "the address is held by another device (MAC
// 02:00:00:11:22:33)".
std::string FailureText(const AssignFailure& failure);
// "failed: " and FailureText: the result of a history record, a relation's
// state and commission's line.
std::string FailedText(const AssignFailure& failure);

}  // namespace tarnwick::plan
