#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "net/ipv4.h"

namespace tarnwick::wire {

using net::Ipv4Address;

// The first six bytes of chaddr; the key of the client table.
using MacAddress = std::array<std::uint8_t, 6>;

inline constexpr std::uint8_t kBootRequest = 1;
inline constexpr std::uint8_t kBootReply = 2;
inline constexpr std::uint16_t kServerPort = 67;
inline constexpr std::uint16_t kClientPort = 68;

// The fixed 300-byte BOOTP message (RFC 951), kept as raw bytes in network
// order. Only the fields this program touches have accessors; everything else
// passes through untouched, so a reply carries what the request carried.
class BootpMessage {
 public:
  static constexpr std::size_t kSize = 300;

  // Offsets into the message.
  static constexpr std::size_t kOp = 0;
  static constexpr std::size_t kHtype = 1;
  static constexpr std::size_t kHlen = 2;
  static constexpr std::size_t kXid = 4;
  static constexpr std::size_t kFlags = 10;
  static constexpr std::size_t kCiaddr = 12;
  static constexpr std::size_t kYiaddr = 16;
  static constexpr std::size_t kSiaddr = 20;
  static constexpr std::size_t kGiaddr = 24;
  static constexpr std::size_t kChaddr = 28;
  static constexpr std::size_t kChaddrSize = 16;
  static constexpr std::size_t kVend = 236;
  static constexpr std::size_t kVendOptions = 240;  // after the magic cookie

  BootpMessage() = default;

  // The first 300 bytes of a datagram; bytes a shorter one lacks are 0.
  // (Counted in ParseCounts: the answer path does it once per request.)
  static BootpMessage FromDatagram(std::span<const std::uint8_t> datagram);

  std::uint8_t op() const { return bytes_[kOp]; }
  void set_op(std::uint8_t op) { bytes_[kOp] = op; }

  std::uint32_t xid() const;  // as a number, for diagnostics and tests
  Ipv4Address ciaddr() const { return AddressAt(kCiaddr); }
  void set_ciaddr(Ipv4Address a) { SetAddressAt(kCiaddr, a); }
  Ipv4Address yiaddr() const { return AddressAt(kYiaddr); }
  void set_yiaddr(Ipv4Address a) { SetAddressAt(kYiaddr, a); }
  Ipv4Address siaddr() const { return AddressAt(kSiaddr); }
  void set_siaddr(Ipv4Address a) { SetAddressAt(kSiaddr, a); }
  Ipv4Address giaddr() const { return AddressAt(kGiaddr); }

  // Bytes 0-5 of chaddr, whatever htype and hlen say.
  MacAddress hardwareAddress() const;

  std::span<const std::uint8_t, kSize> bytes() const { return bytes_; }
  std::span<std::uint8_t, kSize> bytes() { return bytes_; }

  bool operator==(const BootpMessage&) const = default;

 private:
  Ipv4Address AddressAt(std::size_t offset) const;
  void SetAddressAt(std::size_t offset, Ipv4Address a);

  std::array<std::uint8_t, kSize> bytes_{};
};
static_assert(sizeof(BootpMessage) == BootpMessage::kSize);

// RFC 1048 magic cookie, 99.130.83.99.
inline constexpr std::array<std::uint8_t, 4> kMagicCookie{99, 130, 83, 99};

// "%02x:%02x:%02x:%02x:%02x:%02x" of the six bytes.
std::string FormatMac(const MacAddress& mac);

// Reads six hexadecimal groups the way strtol in base 16 does, each ended by
// ':' (the sixth also by white space or the end of the text). `length` is the
// text's length as the caller holds it; fewer than 6 characters fail at once.
// On failure `out` may hold the groups read so far and is to be ignored.
bool ParseMac(std::string_view text, MacAddress& out, int length);
inline bool ParseMac(std::string_view text, MacAddress& out) {
  return ParseMac(text, out, static_cast<int>(text.size()));
}

}  // namespace tarnwick::wire
