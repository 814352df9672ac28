#include "server/dhcp_exchange.h"

#include <algorithm>
#include <array>

#include "wire/reply_destination.h"

namespace tarnwick::bootp {

DhcpExchange::DhcpExchange(RequestListener& listener, Progress progress, Clock clock)
    : listener_(listener), progress_(std::move(progress)), clock_(std::move(clock)) {}

bool DhcpExchange::Send(const BootRequest& request, DhcpType type, const DhcpLease& lease) {
  // A device that asks too often is not answered every time; that is no failure to send.
  if (!budget_.Take(clock_())) return true;
  net::UdpSocket* socket = listener_.socket();
  const auto reply = BuildDhcpReply(request.bytes, type, lease);
  // A NAK refuses the address the client holds: it is broadcast.
  const ReplyDestination to = DestinationOf(request.header, request.arrival,
                                            type == DhcpType::kNak ? std::nullopt : std::optional(lease.address));
  const bool sent = socket != nullptr && socket->SendTo(reply, to.address, to.port).ok();
  sentSinceProgress_ = true;
  return sent;
}

DhcpOutcome DhcpExchange::Run(const BootRequest& storedRequest, const DhcpLease& lease) {
  // The tick must not read the socket while this does.
  const SocketReadGuard guard(listener_);
  const BootRequest* const stored = &storedRequest;
  const MacAddress client = stored->mac();

  // After a NAK the client starts over with a DISCOVER; after an OFFER it sends its REQUEST.
  bool awaitingDiscover = false;
  switch (stored->options.messageType.value_or(DhcpType::kDiscover)) {
    case DhcpType::kDiscover:
      if (!Send(*stored, DhcpType::kOffer, lease)) return DhcpOutcome::kSendFailed;
      break;
    case DhcpType::kRequest:
      switch (DecideRequest(stored->options, stored->header.ciaddr(), lease)) {
        case RequestAnswer::kAck:
          return Send(*stored, DhcpType::kAck, lease) ? DhcpOutcome::kAcknowledged : DhcpOutcome::kSendFailed;
        case RequestAnswer::kNak:
          if (!Send(*stored, DhcpType::kNak, lease)) return DhcpOutcome::kSendFailed;
          break;
        case RequestAnswer::kSilence:
          break;  // it took another server's offer; only a new DISCOVER brings it here
      }
      awaitingDiscover = true;
      break;
    default:
      // DECLINE, RELEASE, INFORM: nothing to offer until it asks with a DISCOVER.
      awaitingDiscover = true;
      break;
  }

  const auto start = clock_();
  const auto deadline = start + kWait;
  int shown = -1;
  std::array<std::uint8_t, RequestListener::kReceiveBufferSize> buffer;
  while (true) {
    const auto now = clock_();
    if (now >= deadline) return DhcpOutcome::kTimedOut;
    const int second = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - start).count());
    if (second != shown || sentSinceProgress_) {
      shown = second;
      sentSinceProgress_ = false;
      if (progress_) progress_(second);
    }

    net::UdpSocket* socket = listener_.socket();
    if (socket == nullptr) return DhcpOutcome::kReceiveFailed;
    const auto slice = std::min<std::chrono::steady_clock::duration>(kSlice, deadline - now);
    const auto readable = socket->WaitReadable(std::chrono::duration_cast<std::chrono::microseconds>(slice));
    if (!readable.ok()) return DhcpOutcome::kReceiveFailed;
    if (!readable.value) continue;

    const auto received = socket->Receive(buffer);
    if (!received.ok()) continue;
    const auto datagram = std::span<const std::uint8_t>(buffer).first(received.value.size);
    listener_.TakeDatagram(datagram, received.value.arrival);
    const std::optional<BootRequest> request = ParseBootRequest(datagram, received.value.arrival);
    if (!request || request->mac() != client || !request->options.messageType) continue;

    switch (*request->options.messageType) {
      case DhcpType::kDiscover:
        // Started over (after our NAK, or it missed the OFFER): offer again, with its new xid.
        if (!Send(*request, DhcpType::kOffer, lease)) return DhcpOutcome::kSendFailed;
        awaitingDiscover = false;
        break;
      case DhcpType::kRequest:
        switch (DecideRequest(request->options, request->header.ciaddr(), lease)) {
          case RequestAnswer::kAck:
            return Send(*request, DhcpType::kAck, lease) ? DhcpOutcome::kAcknowledged : DhcpOutcome::kSendFailed;
          case RequestAnswer::kNak:
            // A repeat of the REQUEST we answered with a NAK: it missed the NAK.
            if (awaitingDiscover) {
              if (!Send(*request, DhcpType::kNak, lease)) return DhcpOutcome::kSendFailed;
              break;
            }
            return DhcpOutcome::kRefused;
          case RequestAnswer::kSilence:
            return DhcpOutcome::kRefused;  // another server's: no NAK, it is that server's client now
        }
        break;
      case DhcpType::kDecline:
        // One that does not name us is another server's business, or a forgery.
        if (request->options.serverIdentifier != lease.server) break;
        return DhcpOutcome::kRefused;
      default:
        break;
    }
  }
}

}  // namespace tarnwick::bootp
