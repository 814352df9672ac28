#include "bootp/dhcp_exchange.h"

#include <algorithm>
#include <array>

namespace tarnwick::bootp {

namespace {

// A REQUEST that takes this lease: server identifier ours or absent, and the
// requested address (option 50, else ciaddr) the one handed out.
bool TakesLease(const DhcpOptions& options, const BootpMessage& request, const DhcpLease& lease) {
  if (options.serverIdentifier && *options.serverIdentifier != lease.server) return false;
  return options.requestedAddress.value_or(request.ciaddr()) == lease.address;
}

bool ForOtherServer(const DhcpOptions& options, const DhcpLease& lease) {
  return options.serverIdentifier && *options.serverIdentifier != lease.server;
}

}  // namespace

DhcpExchange::DhcpExchange(RequestListener& listener, Progress progress, Clock clock)
    : listener_(listener), progress_(std::move(progress)), clock_(std::move(clock)) {}

bool DhcpExchange::Send(std::span<const std::uint8_t> request, DhcpType type, const DhcpLease& lease) {
  net::UdpSocket* socket = listener_.socket();
  const auto reply = BuildDhcpReply(request, type, lease);
  // Always broadcast: the client has no address yet.
  const bool sent = socket != nullptr && socket->SendTo(reply, Ipv4Address(255, 255, 255, 255), kClientPort).ok();
  sentSinceProgress_ = true;
  return sent;
}

DhcpOutcome DhcpExchange::Run(const BootpMessage& stored, const DhcpLease& lease) {
  // The tick must not read the socket while this does.
  SocketReadGuard guard;
  const MacAddress client = stored.hardwareAddress();
  const DhcpOptions first = ReadDhcpOptions(stored.bytes());

  // After a NAK the client starts over with a DISCOVER; after an OFFER it sends its REQUEST.
  bool awaitingDiscover = false;
  if (first.messageType == DhcpType::kRequest) {
    if (TakesLease(first, stored, lease)) {
      return Send(stored.bytes(), DhcpType::kAck, lease) ? DhcpOutcome::kAcknowledged : DhcpOutcome::kSendFailed;
    }
    if (!Send(stored.bytes(), DhcpType::kNak, lease)) return DhcpOutcome::kSendFailed;
    awaitingDiscover = true;
  } else if (!Send(stored.bytes(), DhcpType::kOffer, lease)) {
    return DhcpOutcome::kSendFailed;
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
    const auto datagram = std::span<const std::uint8_t>(buffer).first(received.value);
    listener_.TakeDatagram(datagram);
    if (datagram.size() < BootpMessage::kVend || datagram[0] != kBootRequest) continue;
    const BootpMessage request = BootpMessage::FromDatagram(datagram);
    if (request.hardwareAddress() != client) continue;
    const DhcpOptions options = ReadDhcpOptions(datagram);
    if (!options.messageType) continue;

    switch (*options.messageType) {
      case DhcpType::kDiscover:
        // Started over (after our NAK, or it missed the OFFER): offer again, with its new xid.
        if (!Send(datagram, DhcpType::kOffer, lease)) return DhcpOutcome::kSendFailed;
        awaitingDiscover = false;
        break;
      case DhcpType::kRequest:
        if (TakesLease(options, request, lease)) {
          return Send(datagram, DhcpType::kAck, lease) ? DhcpOutcome::kAcknowledged : DhcpOutcome::kSendFailed;
        }
        // A repeat of the REQUEST we answered with a NAK: it missed the NAK.
        if (awaitingDiscover && !ForOtherServer(options, lease)) {
          if (!Send(datagram, DhcpType::kNak, lease)) return DhcpOutcome::kSendFailed;
          break;
        }
        return DhcpOutcome::kRefused;
      case DhcpType::kDecline:
        return DhcpOutcome::kRefused;
      default:
        break;
    }
  }
}

}  // namespace tarnwick::bootp
