#include "wire/request_kind.h"

#include <algorithm>

#include "wire/bootp_message.h"

namespace tarnwick::bootp {

namespace {

constexpr std::uint8_t kOptionPad = 0;
constexpr std::uint8_t kOptionMessageType = 53;
constexpr std::uint8_t kOptionEnd = 255;

}  // namespace

RequestKind ClassifyRequest(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < BootpMessage::kVendOptions) return RequestKind::kBootp;
  const auto cookie = datagram.subspan(BootpMessage::kVend, kMagicCookie.size());
  if (!std::equal(cookie.begin(), cookie.end(), kMagicCookie.begin())) return RequestKind::kBootp;
  for (std::size_t at = BootpMessage::kVendOptions; at < datagram.size();) {
    const std::uint8_t code = datagram[at];
    if (code == kOptionEnd) break;
    if (code == kOptionPad) {
      ++at;
      continue;
    }
    if (at + 1 >= datagram.size()) break;  // malformed: no length byte
    const std::size_t length = datagram[at + 1];
    if (datagram.size() - (at + 2) < length) break;  // malformed: runs past the end
    if (code == kOptionMessageType && length >= 1) return RequestKind::kDhcp;
    at += 2 + length;
  }
  return RequestKind::kBootp;
}

const char* RequestKindName(RequestKind kind) { return kind == RequestKind::kDhcp ? "DHCP" : "BOOTP"; }

}  // namespace tarnwick::bootp
