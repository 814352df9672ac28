/*
 * Walks a datagram's DHCP options once, keeping fixed-size values decoded and recording only
 * offset and length for the variable ones. OptionValue later fetches those bytes from the same
 * datagram or a copy. MaxReplyPayload turns option 57 into the reply size a client accepts.
 */
#include "wire/dhcp_message.h"

#include <algorithm>

#include "net/byte_order.h"
#include "wire/parse_count.h"

namespace tarnwick::wire {

using namespace option;

namespace {

Ipv4Address AddressAt(const std::uint8_t* p) { return Ipv4Address(p[0], p[1], p[2], p[3]); }

}  // namespace

std::span<const std::uint8_t> OptionValue(std::span<const std::uint8_t> bytes, OptionBytes where) {
  // Offset 0 can stand for absent because values start at 242 or later. The size check covers a
  // byte copy shorter than the offset plus length.
  if (!where.present() || where.offset + std::size_t{where.length} > bytes.size()) return {};
  return bytes.subspan(where.offset, where.length);
}

DhcpOptions ReadDhcpOptions(std::span<const std::uint8_t> datagram) {
  ++threadParseCounts.optionWalks;
  DhcpOptions options;
  if (datagram.size() < BootpMessage::kVendOptions ||
      !std::equal(kMagicCookie.begin(), kMagicCookie.end(), datagram.begin() + BootpMessage::kVend)) {
    return options;
  }
  const std::uint8_t* const start = datagram.data();
  const std::uint8_t* p = start + BootpMessage::kVendOptions;
  const std::uint8_t* const end = start + datagram.size();
  while (p < end) {
    const std::uint8_t code = *p;
    if (code == kPad) {
      ++p;
      continue;
    }
    if (code == kEnd) break;
    // Ordered so p[1] is read only when two bytes remain. With three bytes left and a length of 2,
    // end-p-2 is 1, so the walk stops.
    if (end - p < 2 || end - p - 2 < p[1]) break;  // runs past the data: malformed
    const std::uint8_t length = p[1];
    const std::uint8_t* value = p + 2;
    // Datagrams are at most 1500 bytes here, so an offset fits 16 bits; a
    // longer one's options past that are not read.
    if (value - start > 0xffff) break;
    const OptionBytes at{static_cast<std::uint16_t>(value - start), length};
    switch (code) {
      case kMessageType:
        if (length >= 1) options.messageType = static_cast<DhcpType>(value[0]);
        break;
      case kServerIdentifier:
        if (length == 4) options.serverIdentifier = AddressAt(value);
        break;
      case kRequestedAddress:
        if (length == 4) options.requestedAddress = AddressAt(value);
        break;
      case kMaxMessageSize:
        if (length == 2) options.maxMessageSize = net::Big16(value);
        break;
      case kClientIdentifier:
        // A one-byte option 61 is left unrecorded, so it is never echoed.
        if (length >= 2) options.clientIdentifier = at;
        break;
      case kHostName:
        options.hostName = at;
        break;
      case kParameterList:
        options.parameterList = at;
        break;
      case kVendorClass:
        options.vendorClass = at;
        break;
      default:
        break;
    }
    // Unknown codes are stepped over by their length, like known ones.
    p = value + length;
  }
  return options;
}

std::size_t MaxReplyPayload(const DhcpOptions& request) {
  // Option 57 of 1500 gives 1472. Absent, or a stated 300, gives 576 - 28 = 548.
  const std::uint16_t stated = std::max(request.maxMessageSize.value_or(kMinMaxMessageSize), kMinMaxMessageSize);
  return stated - kIpUdpHeaderSize;
}

}  // namespace tarnwick::wire
