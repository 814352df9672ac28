/*
 * Frames request and reply exchanges over one TCP connection. Request clears leftover bytes and
 * sends. ReadMessage then gathers bytes in pending_ until the size announced by the header is
 * reached, parses exactly that many and removes them. Failed sends and receives are sorted into
 * timed out, closed or host failures. Unfinished turns a message that stopped partway into a
 * malformed one. Post sends without reading.
 */
#include "enip/message_channel.h"

#include <algorithm>
#include <array>

namespace tarnwick::enip {

namespace {

using Clock = std::chrono::steady_clock;

// Both a reset and a refusal mean the peer's side of the connection ended, so both count as
// Failure::kClosed.
bool IsClosed(const net::Status& status) {
  return status.kind == net::ErrorKind::kConnectionReset || status.kind == net::ErrorKind::kConnectionRefused;
}

}  // namespace

net::Status MessageChannel::Post(const Bytes& message, std::chrono::milliseconds timeout) {
  return connection_->Send(message, timeout);
}

MessageChannel::Exchange MessageChannel::Request(const Bytes& request, std::chrono::milliseconds timeout) {
  // The deadline is fixed before sending, so the send and the read share a single timeout.
  const auto deadline = Clock::now() + timeout;
  // Part of a reply left by a request that failed is never taken for this one's.
  pending_.clear();
  if (const net::Status sent = connection_->Send(request, timeout); !sent.ok()) {
    Exchange failed;
    failed.status = sent;
    failed.failure = sent.kind == net::ErrorKind::kTimedOut ? Failure::kTimedOut
                     : IsClosed(sent)                       ? Failure::kClosed
                                                            : Failure::kHost;
    return failed;
  }
  return ReadMessage(deadline);
}

MessageChannel::Exchange MessageChannel::Unfinished(Failure failure, const net::Status& status) const {
  Exchange result;
  result.status = status;
  result.failure = failure;
  // Part of a message and then nothing: whatever spoke was no device of ours.
  if (!pending_.empty() && failure != Failure::kHost) {
    result.failure = Failure::kMalformed;
    result.detail = "the reply ends after " + std::to_string(pending_.size()) + " bytes";
  }
  return result;
}

MessageChannel::Exchange MessageChannel::ReadMessage(Clock::time_point deadline) {
  Exchange result;
  // Until the header is complete only its 24 bytes are asked for. After that, wanted becomes the
  // whole message: a body of 30 gives 54.
  std::size_t wanted = kHeaderSize;
  bool sized = false;
  std::array<std::uint8_t, kMaxMessageSize> block{};
  for (;;) {
    if (!sized && pending_.size() >= kHeaderSize) {
      const auto size = MessageSize(pending_);
      if (!size) {
        result.failure = Failure::kMalformed;
        result.detail = "the header announces more than " + std::to_string(kMaxBodySize) + " bytes";
        return result;
      }
      wanted = *size;
      sized = true;
    }
    if (sized && pending_.size() >= wanted) break;
    // Rounding up means a remaining fraction of a millisecond still allows one more receive
    // instead of an early time-out.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Unfinished(Failure::kTimedOut, {});
    // Never more than the message still needs: what follows stays in the stream.
    const auto received = connection_->Receive(std::span(block).first(wanted - pending_.size()), left);
    if (!received.ok()) {
      return Unfinished(received.status.kind == net::ErrorKind::kTimedOut ? Failure::kTimedOut
                        : IsClosed(received.status)                       ? Failure::kClosed
                                                                          : Failure::kHost,
                        received.status);
    }
    // A receive of zero bytes is the peer's orderly close.
    if (received.value == 0) return Unfinished(Failure::kClosed, {});
    pending_.insert(pending_.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(received.value));
  }
  ParsedReply parsed = ParseReply(std::span(pending_).first(wanted));
  // Each receive asks for at most wanted minus what is pending, so pending_ never holds more than
  // wanted and is empty after this erase.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(wanted));
  if (!parsed.ok()) {
    result.failure = Failure::kMalformed;
    result.detail = parsed.error;
    return result;
  }
  result.reply = std::move(parsed.reply);
  return result;
}

}  // namespace tarnwick::enip
