#include "support/bootp_frames.h"

#include <algorithm>

namespace tarnwick::testing {

namespace {

// Writes `value` big-endian at `at`, as far as the datagram reaches.
void PutBigEndian(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width && at + i < d.size(); ++i)
    d[at + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

void PutBytes(std::vector<std::uint8_t>& d, std::size_t at, const auto& bytes) {
  for (std::size_t i = 0; i < bytes.size() && at + i < d.size(); ++i) d[at + i] = bytes[i];
}

}  // namespace

std::vector<std::uint8_t> BootpFrame::Bytes() const {
  using wire::BootpMessage;
  std::vector<std::uint8_t> d(length, 0);
  PutBigEndian(d, BootpMessage::kOp, op, 1);
  PutBigEndian(d, 1, 1, 1);  // htype: Ethernet
  PutBigEndian(d, 2, 6, 1);  // hlen
  PutBigEndian(d, BootpMessage::kXid, xid, 4);
  PutBigEndian(d, 10, flags, 2);
  PutBytes(d, BootpMessage::kCiaddr, ciaddr.octets());
  PutBytes(d, BootpMessage::kChaddr, chaddr);
  if (options) {
    PutBytes(d, BootpMessage::kVend, wire::kMagicCookie);
    PutBytes(d, BootpMessage::kVendOptions, *options);
  }
  return d;
}

wire::BootpMessage BootpFrame::Message() const { return wire::BootpMessage::FromDatagram(Bytes()); }

}  // namespace tarnwick::testing
