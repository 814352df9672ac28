#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wire/bootp_message.h"

namespace tarnwick::bootp {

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

// The options of a request that decide how it is answered.
struct DhcpOptions {
  std::optional<DhcpType> messageType;              // 53
  std::optional<Ipv4Address> serverIdentifier;      // 54
  std::optional<Ipv4Address> requestedAddress;      // 50
  std::optional<std::uint16_t> maxMessageSize;      // 57
  std::vector<std::uint8_t> clientIdentifier = {};  // 61, as sent; empty without
  bool operator==(const DhcpOptions&) const = default;
};

// Reads the options behind the RFC 1048 cookie of a BOOTP datagram. Nothing
// without the cookie. Every length is checked against the end of the data: an
// option that runs past it ends the walk, keeping what was read before. Pad is
// skipped; the end option stops; option overload (52) is not followed, so sname
// and file are never read as options. An option of the wrong length is ignored.
DhcpOptions ReadDhcpOptions(std::span<const std::uint8_t> datagram);

// A request from a DHCP client: the cookie and a message type.
inline bool IsDhcpRequest(std::span<const std::uint8_t> datagram) {
  return ReadDhcpOptions(datagram).messageType.has_value();
}

// What is handed out: the typed address, the server (adapter) address as
// siaddr and server identifier, the mask, the router (none, or 0.0.0.0: no
// router option) and the host name (empty: no option 12).
struct DhcpLease {
  Ipv4Address address;
  Ipv4Address server;
  Ipv4Address mask;
  std::optional<Ipv4Address> router;
  std::string hostName = {};
};

// How a DHCPREQUEST for `lease` is answered (RFC 2131 4.3.2), by Write and by
// the automatic answers alike:
// - SELECTING (server identifier set): another server's, silence; ours, ACK for
//   the leased address, else NAK.
// - INIT-REBOOT (requested address, no server identifier) and RENEWING or
//   REBINDING (only ciaddr): ACK for the leased address, else NAK, so that the
//   device starts over with a DISCOVER and is offered its address.
enum class RequestAnswer : std::uint8_t { kAck, kNak, kSilence };
RequestAnswer DecideRequest(const DhcpOptions& options, Ipv4Address ciaddr, const DhcpLease& lease);

// A commissioned address is meant to stay: the lease never ends.
inline constexpr std::uint32_t kInfiniteLease = 0xffffffff;
// RFC 2132 9.10: the least maximum message size a client may state; smaller values are read as this.
inline constexpr std::uint16_t kMinMaxMessageSize = 576;
// IPv4 and UDP headers, counted in option 57's size but not in the payload.
inline constexpr std::size_t kIpUdpHeaderSize = 28;

// The largest reply payload `request` accepts; 548 without option 57.
std::size_t MaxReplyPayload(const DhcpOptions& request);

// Replies per RFC 2131 table 3, to `request` (the whole datagram as received
// or as stored: its op is not read). op 2, htype, hlen, xid, flags, giaddr and
// chaddr from the request; hops and secs 0; sname and file empty. At least
// BootpMessage::kSize bytes, longer only as far as the options need and the
// request's maximum (option 57, at least 576) allows; options that do not fit
// are left out, the end option always closes them.
//   OFFER: ciaddr 0, yiaddr and siaddr set; 53, 54, 51, 58, 59 (all infinite),
//          1, 3 (with a router), 12 (with a host name), 61 (echoed), end.
//   ACK:   ciaddr from the request; otherwise as OFFER.
//   NAK:   ciaddr, yiaddr, siaddr 0; 53, 54, 61 (echoed), end.
std::vector<std::uint8_t> BuildDhcpReply(std::span<const std::uint8_t> request, DhcpType type, const DhcpLease& lease);
// The ACK to a DHCPINFORM: ciaddr from the request, yiaddr 0, no lease times;
// 53, 54, 1, 3, 12 and 61 as for an ACK.
std::vector<std::uint8_t> BuildInformAck(std::span<const std::uint8_t> request, const DhcpLease& lease);

}  // namespace tarnwick::bootp
