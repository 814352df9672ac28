#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "plan/assign_failure.h"
#include "server/reply_budget.h"
#include "server/request_listener.h"
#include "wire/boot_request.h"
#include "wire/bootp_message.h"
#include "wire/dhcp_message.h"
#include "wire/reply.h"

namespace tarnwick::server {

// How the exchange ended: the client asked for the lease and got its ACK,
// or why not (it asked another server or for another address, declined, did
// not ask within the wait; a reply could not be sent or the socket read).
// A server the client chose is named without its MAC: the caller looks that up.
struct DhcpOutcome {
  std::optional<plan::AssignFailure> failure;  // none: acknowledged
  bool acknowledged() const { return !failure; }
};

// "Write" for a DHCP client: OFFER, wait for its REQUEST, ACK. A client whose
// stored request is a REQUEST gets what DecideRequest says at once: the ACK
// for the typed address; a NAK for another address, after which its next
// DISCOVER is offered the typed address; nothing when it chose another
// server. A stored DECLINE, RELEASE or INFORM is never offered anything: the
// Write waits for the DISCOVER. Replies go out on the listener's socket, where
// DestinationOf says, a few a second at most (ReplyBudget); every request
// read meanwhile goes into the client table
// and to the automatic answers as the tick would have handed it (the written
// device excepted: the listener holds it for the Write).
class DhcpExchange {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Called with 0, 1, 2... for each second of the wait, and again after each reply sent.
  using Progress = std::function<void(int second)>;

  static constexpr std::chrono::seconds kWait{10};
  // The longest single wait for the socket, so that progress keeps moving.
  static constexpr std::chrono::milliseconds kSlice{100};

  DhcpExchange(RequestListener& listener, Progress progress, Clock clock);

  // `stored` is the client's last request; `lease` what it is to get.
  DhcpOutcome Run(const wire::BootRequest& stored, const wire::DhcpLease& lease);

 private:
  // What one request of the client (the stored one first) leads to: the reply
  // ReplyTo gives, sent or not, and the Write's end when it ends it.
  std::optional<DhcpOutcome> Answer(const wire::BootRequest& request, const wire::DhcpLease& lease, bool stored);
  // False when the reply could not be sent; one the budget holds back counts as sent.
  bool Send(const wire::Reply& reply);

  RequestListener& listener_;
  Progress progress_;
  Clock clock_;
  ReplyBudget budget_;  // the replies to the client
  // After a NAK (or a stored request that called for no OFFER) the client
  // starts over with a DISCOVER; after an OFFER it sends its REQUEST.
  bool awaitingDiscover_ = false;
  bool sentSinceProgress_ = false;
};

}  // namespace tarnwick::server
