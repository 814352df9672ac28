/*
 * Serialises a BootpFrame into datagram bytes. A zero-filled buffer is sized from length, or else
 * the larger of BootpMessage::kSize and the end of the options. Each field is written at its
 * offset through helpers that stop at the buffer's end, so a short length cuts off whatever lies
 * past it. Message() parses those same bytes with BootpMessage::FromDatagram.
 */
#include "support/bootp_frames.h"

#include <algorithm>

namespace tarnwick::testing {

namespace {

// sname runs from kSnameAt up to kFileAt, 64 bytes, and file runs from kFileAt up to
// BootpMessage::kVend.
constexpr std::size_t kSnameAt = 44;
constexpr std::size_t kFileAt = 108;

// Writes `value` big-endian at `at`, as far as the datagram reaches.
void PutBigEndian(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t value, std::size_t width) {
  // The most significant byte goes first. For example, xid 0x01020304 with width 4 writes 01 02 03
  // 04, and any byte past d.size() is skipped.
  for (std::size_t i = 0; i < width && at + i < d.size(); ++i)
    d[at + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

void PutBytes(std::vector<std::uint8_t>& d, std::size_t at, const auto& bytes) {
  for (std::size_t i = 0; i < bytes.size() && at + i < d.size(); ++i) d[at + i] = static_cast<std::uint8_t>(bytes[i]);
}

}  // namespace

std::vector<std::uint8_t> BootpFrame::Bytes() const {
  using wire::BootpMessage;
  // Without options, needed is 0, so the default size is kSize.
  const std::size_t needed = options ? BootpMessage::kVendOptions + options->size() : 0;
  std::vector<std::uint8_t> d(length.value_or(std::max(BootpMessage::kSize, needed)), 0);
  PutBigEndian(d, BootpMessage::kOp, op, 1);
  PutBigEndian(d, BootpMessage::kHtype, htype, 1);
  PutBigEndian(d, BootpMessage::kHlen, hlen, 1);
  // hops and secs are written at literal offsets 3 and 8.
  PutBigEndian(d, 3, hops, 1);
  PutBigEndian(d, BootpMessage::kXid, xid, 4);
  PutBigEndian(d, 8, secs, 2);
  PutBigEndian(d, BootpMessage::kFlags, flags, 2);
  PutBytes(d, BootpMessage::kCiaddr, ciaddr.octets());
  PutBytes(d, BootpMessage::kYiaddr, yiaddr.octets());
  PutBytes(d, BootpMessage::kSiaddr, siaddr.octets());
  PutBytes(d, BootpMessage::kGiaddr, giaddr.octets());
  PutBytes(d, BootpMessage::kChaddr, chaddr);
  PutBytes(d, BootpMessage::kChaddr + chaddr.size(), chaddrTail);
  // substr cuts an over-long name to its field, so it cannot spill into the next field.
  PutBytes(d, kSnameAt, sname.substr(0, kFileAt - kSnameAt));
  PutBytes(d, kFileAt, file.substr(0, BootpMessage::kVend - kFileAt));
  if (options) {
    PutBytes(d, BootpMessage::kVend, cookie);
    PutBytes(d, BootpMessage::kVendOptions, *options);
  }
  return d;
}

wire::BootpMessage BootpFrame::Message() const { return wire::BootpMessage::FromDatagram(Bytes()); }

}  // namespace tarnwick::testing
