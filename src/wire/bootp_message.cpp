/*
 * Copies the fixed BOOTP header into a 300-byte value, reads its addresses, and turns six-byte
 * hardware addresses to and from colon-separated hex. ParseMac reads each group with a bounded
 * strtol-like helper, so the text need not end in a null.
 */
#include "wire/bootp_message.h"

#include <algorithm>
#include <cstdio>

#include "wire/parse_count.h"

namespace tarnwick::wire {

BootpMessage BootpMessage::FromDatagram(std::span<const std::uint8_t> datagram) {
  ++threadParseCounts.headers;
  BootpMessage message;
  // A shorter datagram leaves the remaining bytes zero. A longer one is cut, so options past byte
  // 300 are read from the datagram itself, not from here.
  const std::size_t n = std::min(datagram.size(), kSize);
  std::copy_n(datagram.begin(), n, message.bytes_.begin());
  return message;
}

std::uint32_t BootpMessage::xid() const { return AddressAt(kXid).HostOrder(); }

MacAddress BootpMessage::hardwareAddress() const {
  MacAddress mac;
  std::copy_n(bytes_.begin() + kChaddr, mac.size(), mac.begin());
  return mac;
}

Ipv4Address BootpMessage::AddressAt(std::size_t offset) const {
  return Ipv4Address(bytes_[offset], bytes_[offset + 1], bytes_[offset + 2], bytes_[offset + 3]);
}

void BootpMessage::SetAddressAt(std::size_t offset, Ipv4Address a) {
  std::copy(a.octets().begin(), a.octets().end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::string FormatMac(const MacAddress& mac) {
  char text[18];
  // Bytes 0,26,43,60,77,94 give "00:1a:2b:3c:4d:5e": 17 characters plus the terminator fill
  // text[18].
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                mac[5]);
  return text;
}

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// strtol(text + pos, &end, 16) on a bounded text. Returns false when nothing
// was converted; `value` saturates well above 255, which is all callers need.
bool ConvertHex(std::string_view text, std::size_t& pos, long& value) {
  auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
  std::size_t i = pos;
  while (IsSpace(at(i))) ++i;
  bool negative = false;
  if (at(i) == '+' || at(i) == '-') negative = at(i++) == '-';
  // "0x" counts as a prefix only when a hex digit follows; else the 0 alone is read.
  if (at(i) == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X') && HexDigit(at(i + 2)) >= 0) i += 2;
  const std::size_t first = i;
  long v = 0;
  while (HexDigit(at(i)) >= 0) {
    // Once v reaches 0x10000, further digits are consumed but not added, so a long run cannot
    // overflow, and it still fails the 0..255 check.
    if (v < 0x10000) v = v * 16 + HexDigit(at(i));
    ++i;
  }
  if (i == first) return false;
  value = negative ? -v : v;
  pos = i;
  return true;
}

}  // namespace

bool ParseMac(std::string_view text, MacAddress& out, int length) {
  if (length < 6) return false;
  std::size_t pos = 0;
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  for (std::size_t group = 0; group < out.size(); ++group) {
    long value = 0;
    // Leading space, a sign and "0x" are allowed per group: "+ff" and "0x0a" are accepted, while
    // "-1" converts but is refused.
    if (!ConvertHex(text, pos, value) || value < 0 || value > 255) return false;
    const char stop = pos < text.size() ? text[pos] : '\0';
    const bool last = group + 1 == out.size();
    // "00-1a-2b-3c-4d-5e" fails at the first group. Anything after the space that ends the sixth
    // group is never looked at.
    if (stop != ':' && !(last && (stop == '\0' || IsSpace(stop)))) return false;
    out[group] = static_cast<std::uint8_t>(value);
    ++pos;
  }
  return true;
}

}  // namespace tarnwick::wire
