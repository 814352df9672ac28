#pragma once

// EtherNet/IP encapsulation messages as they travel: the requests this
// client sends, built as bytes, and the one reader of every reply.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/ipv4.h"

namespace tarnwick::enip {

// TCP for sessions, UDP for ListIdentity.
inline constexpr std::uint16_t kPort = 44818;

// Encapsulation commands.
inline constexpr std::uint16_t kListIdentity = 0x63;
inline constexpr std::uint16_t kRegisterSession = 0x65;
inline constexpr std::uint16_t kUnRegisterSession = 0x66;
inline constexpr std::uint16_t kSendRRData = 0x6F;

// command, length, session handle, status, sender context, options
inline constexpr std::size_t kHeaderSize = 24;
// The longest reply taken: an unconnected message carries at most 504 bytes,
// an identity some 60; anything claiming more is no reply of ours.
inline constexpr std::size_t kMaxBodySize = 600;
inline constexpr std::size_t kMaxMessageSize = kHeaderSize + kMaxBodySize;

// Common packet format item types.
inline constexpr std::uint16_t kNullAddressItem = 0x0000;
inline constexpr std::uint16_t kIdentityItem = 0x000C;
inline constexpr std::uint16_t kUnconnectedDataItem = 0x00B2;

// CIP services.
inline constexpr std::uint8_t kGetAttributeSingle = 0x0E;
inline constexpr std::uint8_t kSetAttributeSingle = 0x10;
inline constexpr std::uint8_t kReplyFlag = 0x80;

using SenderContext = std::array<std::uint8_t, 8>;
using Bytes = std::vector<std::uint8_t>;

// Class, instance and attribute, each a logical segment of the request path.
struct AttributePath {
  std::uint16_t classId = 0;
  std::uint16_t instance = 0;
  std::uint16_t attribute = 0;
};
// The TCP/IP Interface object's configuration control: where the device
// takes its address at start-up.
inline constexpr AttributePath kConfigurationControl{0xF5, 1, 3};

Bytes RegisterSessionRequest(const SenderContext& context);
Bytes UnRegisterSessionRequest(std::uint32_t session, const SenderContext& context);
Bytes ListIdentityRequest(const SenderContext& context);
// SendRRData with an unconnected message to the message router.
Bytes GetAttributeRequest(std::uint32_t session, const SenderContext& context, const AttributePath& path);
Bytes SetAttributeRequest(std::uint32_t session, const SenderContext& context, const AttributePath& path,
                          std::span<const std::uint8_t> value);

// The identity item of a ListIdentity reply.
struct Identity {
  std::uint16_t protocolVersion = 0;
  net::Ipv4Address address;  // the device's own address, as it reports it
  std::uint16_t vendorId = 0;
  std::uint16_t deviceType = 0;
  std::uint16_t productCode = 0;
  std::uint8_t revisionMajor = 0;
  std::uint8_t revisionMinor = 0;
  std::uint16_t status = 0;
  std::uint32_t serialNumber = 0;
  std::string productName;  // UTF-8 (the device sends ISO 8859-1)
  std::uint8_t state = 0;

  bool operator==(const Identity&) const = default;
};

// The message router's answer inside a SendRRData reply.
struct RouterReply {
  std::uint8_t service = 0;  // the request's service with kReplyFlag
  std::uint8_t generalStatus = 0;
  std::vector<std::uint16_t> additionalStatus;
  Bytes data;
};

struct Reply {
  std::uint16_t command = 0;
  std::uint32_t session = 0;
  std::uint32_t status = 0;  // encapsulation status; the body is read only when 0
  SenderContext context{};
  std::uint16_t protocolVersion = 0;  // RegisterSession
  std::optional<RouterReply> router;  // SendRRData
  std::optional<Identity> identity;   // ListIdentity: the first identity item
};

struct ParsedReply {
  Reply reply;
  std::string error;  // empty when the bytes are a well-formed reply
  bool ok() const { return error.empty(); }
};

// The size of the whole message whose header `header` begins (at least
// kHeaderSize bytes of it); none when the header announces more than
// kMaxMessageSize.
std::optional<std::size_t> MessageSize(std::span<const std::uint8_t> header);

// The one reader of replies: every length is checked against the bytes
// received, and a message must be exactly as long as its header says.
// Replies to RegisterSession, SendRRData and ListIdentity are read; any
// other command is an error.
ParsedReply ParseReply(std::span<const std::uint8_t> message);

}  // namespace tarnwick::enip
