#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "wire/bootp_message.h"

namespace tarnwick::wire {

// The option codes the reader and the writer know, one list for both.
namespace option {
enum Code : std::uint8_t {
  kPad = 0,
  kSubnetMask = 1,
  kRouter = 3,
  kDnsServers = 6,
  kHostName = 12,
  kDomainName = 15,
  kRequestedAddress = 50,
  kLeaseTime = 51,
  kMessageType = 53,
  kServerIdentifier = 54,
  kParameterList = 55,
  kMaxMessageSize = 57,
  kRenewalTime = 58,
  kRebindingTime = 59,
  kVendorClass = 60,
  kClientIdentifier = 61,
  kEnd = 255,
};
}  // namespace option

// DHCP message types (option 53, RFC 2132 9.6).
enum class DhcpType : std::uint8_t {
  kDiscover = 1,
  kOffer = 2,
  kRequest = 3,
  kDecline = 4,
  kAck = 5,
  kNak = 6,
  kRelease = 7,
  kInform = 8,
};

// Where an option's value lies in the datagram it was read from (the value,
// past its code and length bytes).
struct OptionBytes {
  std::uint16_t offset = 0;  // 0: the request has no such option
  std::uint8_t length = 0;
  bool present() const { return offset != 0; }
  bool operator==(const OptionBytes&) const = default;
};

// The value `where` points at in `bytes` (the datagram it was read from, or
// a copy of it); empty when absent or out of reach.
std::span<const std::uint8_t> OptionValue(std::span<const std::uint8_t> bytes, OptionBytes where);

// What the answers read of a request's options, in one walk.
struct DhcpOptions {
  // 53. A type needs one byte; a longer option 53 (malformed) is still read
  // by its first byte, so that its sender, a DHCP client by every sign, is
  // answered as one: such a client drops a BOOTP reply, which has no type.
  std::optional<DhcpType> messageType;
  std::optional<Ipv4Address> serverIdentifier;  // 54
  std::optional<Ipv4Address> requestedAddress;  // 50
  std::optional<std::uint16_t> maxMessageSize;  // 57
  OptionBytes hostName = {};                    // 12
  OptionBytes parameterList = {};               // 55
  OptionBytes vendorClass = {};                 // 60
  OptionBytes clientIdentifier = {};            // 61, a type and at least one byte (RFC 2132 9.14)
  bool operator==(const DhcpOptions&) const = default;
};

// The one walk over the options behind the RFC 1048 cookie of a BOOTP
// datagram (counted in ParseCounts). Nothing without the cookie. Every length
// is checked against the end of the data: an option that runs past it ends
// the walk, keeping what was read before. Pad is skipped; the end option
// stops; option overload (52) is not followed, so sname and file are never
// read as options. An address or size option of the wrong length is ignored.
DhcpOptions ReadDhcpOptions(std::span<const std::uint8_t> datagram);

// A request from a DHCP client: the cookie and a message type.
inline bool IsDhcpRequest(std::span<const std::uint8_t> datagram) {
  return ReadDhcpOptions(datagram).messageType.has_value();
}

// A commissioned address is meant to stay: the lease never ends.
inline constexpr std::uint32_t kInfiniteLease = 0xffffffff;
// RFC 2132 9.10: the least maximum message size a client may state; smaller values are read as this.
inline constexpr std::uint16_t kMinMaxMessageSize = 576;
// IPv4 and UDP headers, counted in option 57's size but not in the payload.
inline constexpr std::size_t kIpUdpHeaderSize = 28;

// The largest reply payload `request` accepts; 548 without option 57.
std::size_t MaxReplyPayload(const DhcpOptions& request);

}  // namespace tarnwick::wire
