/*
 * Sends one ListIdentity datagram when constructed and reads the matching reply later. The
 * constructor keeps the socket only if creating it, binding it to any address and port 0, and
 * sending all succeed. Otherwise socket_ stays empty and Collect returns none at once. Collect
 * skips datagrams by source address, command and sender context, and looks at no more than
 * kMaxDatagrams of them before the deadline.
 */
#include "enip/identity_probe.h"

#include <array>

namespace tarnwick::enip {

namespace {

using Clock = std::chrono::steady_clock;

// Datagrams looked at before giving up: stray ones cannot keep us waiting.
constexpr int kMaxDatagrams = 16;

}  // namespace

IdentityProbe::IdentityProbe(net::HostServices& host, net::Ipv4Address device, const SenderContext& context)
    : device_(device), context_(context) {
  auto created = host.CreateUdpSocket();
  if (!created.ok()) return;
  auto socket = std::move(created.value);
  if (!socket->Bind(net::Ipv4Address(), 0).ok()) return;
  if (!socket->SendTo(ListIdentityRequest(context_), device, kPort).ok()) return;
  socket_ = std::move(socket);
}

std::optional<Identity> IdentityProbe::Collect(std::chrono::milliseconds timeout) {
  if (!socket_) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  std::array<std::uint8_t, kMaxMessageSize> buffer{};
  for (int i = 0; i < kMaxDatagrams; ++i) {
    // The time left is computed again each round, so stray datagrams use up the one timeout rather
    // than starting it afresh. A deadline already past becomes a zero wait.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    const auto readable = socket_->WaitReadable(std::max(left, std::chrono::microseconds(0)));
    if (!readable.ok() || !readable.value) return std::nullopt;
    const auto received = socket_->Receive(buffer);
    if (!received.ok()) return std::nullopt;
    // Only the device asked may answer (a host that cannot tell gives 0.0.0.0).
    const net::Ipv4Address from = received.value.arrival.source;
    if (!from.IsZero() && from != device_) continue;
    const ParsedReply parsed = ParseReply(std::span(buffer).first(received.value.size));
    if (parsed.ok() && parsed.reply.command == kListIdentity && parsed.reply.context == context_ &&
        parsed.reply.identity) {
      return parsed.reply.identity;
    }
  }
  return std::nullopt;
}

}  // namespace tarnwick::enip
