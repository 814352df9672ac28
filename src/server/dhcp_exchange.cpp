#include "server/dhcp_exchange.h"

#include <algorithm>
#include <array>

#include "wire/reply.h"

namespace tarnwick::server {

DhcpExchange::DhcpExchange(RequestListener& listener, Progress progress, Clock clock)
    : listener_(listener), progress_(std::move(progress)), clock_(std::move(clock)) {}

bool DhcpExchange::Send(const wire::Reply& reply) {
  // A device that asks too often is not answered every time; that is no failure to send.
  if (!budget_.Take(clock_())) return true;
  net::UdpSocket* socket = listener_.socket();
  const bool sent =
      socket != nullptr && socket->SendTo(reply.bytes.span(), reply.destination.address, reply.destination.port).ok();
  sentSinceProgress_ = true;
  return sent;
}

std::optional<DhcpOutcome> DhcpExchange::Answer(const wire::BootRequest& request, const wire::DhcpLease& lease, bool stored) {
  const wire::Reply reply = wire::ReplyTo(request, lease);
  switch (reply.kind) {
    case wire::ReplyKind::kOffer:
      awaitingDiscover_ = false;  // it sends its REQUEST next
      break;
    case wire::ReplyKind::kAck:
      return Send(reply) ? DhcpOutcome{} : DhcpOutcome{plan::AssignFailure::SendFailed()};
    case wire::ReplyKind::kNak:
      // After our OFFER it asked for another address: the Write is refused.
      // Refused at once, it starts over with a DISCOVER; a repeat of the
      // REQUEST we refused means it missed the NAK.
      if (!stored && !awaitingDiscover_) {
        return DhcpOutcome{plan::AssignFailure::OtherAddress(
            request.options().requestedAddress.value_or(request.header().ciaddr()))};
      }
      awaitingDiscover_ = true;
      break;
    default: {
      // Nothing to offer until it asks with a DISCOVER: a REQUEST to another
      // server, a DECLINE, a RELEASE, an INFORM.
      if (stored) {
        awaitingDiscover_ = true;
        return std::nullopt;
      }
      const auto& options = request.options();
      // Another server's client now (no NAK for it), or it declined what we offered.
      if (options.messageType == wire::DhcpType::kRequest && options.serverIdentifier) {
        return DhcpOutcome{plan::AssignFailure::OtherServer(*options.serverIdentifier, std::nullopt)};
      }
      if (options.messageType == wire::DhcpType::kDecline && options.serverIdentifier == lease.server) {
        return DhcpOutcome{plan::AssignFailure::Declined()};
      }
      return std::nullopt;
    }
  }
  if (!Send(reply)) return DhcpOutcome{plan::AssignFailure::SendFailed()};
  return std::nullopt;
}

DhcpOutcome DhcpExchange::Run(const wire::BootRequest& stored, const wire::DhcpLease& lease) {
  // The tick must not read the socket while this does.
  const SocketReadGuard guard(listener_);
  const wire::MacAddress client = stored.mac();
  awaitingDiscover_ = false;
  if (const auto outcome = Answer(stored, lease, true)) return *outcome;

  const auto start = clock_();
  const auto deadline = start + kWait;
  int shown = -1;
  std::array<std::uint8_t, RequestListener::kReceiveBufferSize> buffer;
  while (true) {
    const auto now = clock_();
    if (now >= deadline) return DhcpOutcome{plan::AssignFailure::NoRequest(kWait)};
    const int second = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - start).count());
    if (second != shown || sentSinceProgress_) {
      shown = second;
      sentSinceProgress_ = false;
      if (progress_) progress_(second);
    }

    net::UdpSocket* socket = listener_.socket();
    if (socket == nullptr) return DhcpOutcome{plan::AssignFailure::ReceiveFailed()};
    const auto slice = std::min<std::chrono::steady_clock::duration>(kSlice, deadline - now);
    const auto readable = socket->WaitReadable(std::chrono::duration_cast<std::chrono::microseconds>(slice));
    if (!readable.ok()) return DhcpOutcome{plan::AssignFailure::ReceiveFailed()};
    if (!readable.value) continue;

    const auto received = socket->Receive(buffer);
    if (!received.ok()) continue;
    const auto datagram = std::span<const std::uint8_t>(buffer).first(received.value.size);
    // Into the client table as the tick would, read once there.
    const std::optional<wire::BootRequest> request = listener_.TakeDatagram(datagram, received.value.arrival);
    if (!request || request->mac() != client || !request->isDhcp()) continue;
    if (const auto outcome = Answer(*request, lease, false)) return *outcome;
  }
}

}  // namespace tarnwick::server
