#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

#include "bootp/bootp_message.h"
#include "bootp/dhcp_message.h"
#include "bootp/request_listener.h"

namespace tarnwick::bootp {

enum class DhcpOutcome {
  kAcknowledged,   // the client asked for the lease and got the ACK
  kRefused,        // it asked another server or for another address, or declined
  kTimedOut,       // no REQUEST within the wait
  kSendFailed,     // a reply could not be sent
  kReceiveFailed,  // the socket could not be read
};

// "Write" for a DHCP client: OFFER, wait for its REQUEST, ACK. A client whose
// stored request is a REQUEST for the typed address gets the ACK at once; one
// asking for another address (INIT-REBOOT) gets a NAK, and its next DISCOVER
// is offered the typed address. Replies go out on the listener's socket, as
// broadcasts to port 68; every request read meanwhile goes into the client
// table as the tick would have put it.
class DhcpExchange {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Called with 0, 1, 2... for each second of the wait, and again after each reply sent.
  using Progress = std::function<void(int second)>;

  static constexpr std::chrono::seconds kWait{10};
  // The longest single wait for the socket, so that progress keeps moving.
  static constexpr std::chrono::milliseconds kSlice{100};

  DhcpExchange(RequestListener& listener, Progress progress, Clock clock);

  // `stored` is the client's row; `lease` what it is to get.
  DhcpOutcome Run(const BootpMessage& stored, const DhcpLease& lease);

 private:
  bool Send(std::span<const std::uint8_t> request, DhcpType type, const DhcpLease& lease);

  RequestListener& listener_;
  Progress progress_;
  Clock clock_;
  bool sentSinceProgress_ = false;
};

}  // namespace tarnwick::bootp
