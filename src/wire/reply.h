#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wire/boot_request.h"
#include "wire/bootp_message.h"
#include "wire/dhcp_message.h"
#include "wire/reply_destination.h"

namespace tarnwick::wire {

// What a request is answered with.
enum class ReplyKind : std::uint8_t {
  kNone,       // nothing: the request is not one to answer
  kBootp,      // a BOOTREPLY with mask and router
  kOffer,      // DHCP
  kAck,        // DHCP
  kNak,        // DHCP: the client asked for another address
  kInformAck,  // DHCP: the ACK to an INFORM, without a lease
};

// "BOOTP reply", "DHCP OFFER" and so on, for a line of output.
const char* ReplyKindName(ReplyKind kind);

// True for the replies that hand out the address.
inline bool HandsOutAddress(ReplyKind kind) {
  return kind == ReplyKind::kBootp || kind == ReplyKind::kOffer || kind == ReplyKind::kAck;
}

// The DNS servers (option 6) and the domain name (option 15) a device is
// handed; either empty: that option is not sent.
struct NameService {
  std::vector<Ipv4Address> servers;
  std::string domain;

  bool empty() const { return servers.empty() && domain.empty(); }
  bool operator==(const NameService&) const = default;
};

// What is handed out: the address, the server (adapter) address as siaddr
// and server identifier, the mask, the router, the host name (empty: no
// option 12) and the DNS servers and domain name.
struct DhcpLease {
  Ipv4Address address;
  Ipv4Address server;
  Ipv4Address mask;
  std::optional<Ipv4Address> router;  // none: no router option (see the builders)
  std::string hostName = {};
  NameService nameService = {};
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

// A reply's bytes, built in place: no reply of ours is longer than
// kCapacity (the fixed header, then each option at its longest).
struct ReplyBytes {
  static constexpr std::size_t kCapacity = BootpMessage::kVendOptions  //
                                           + 3 + 6                     // 53, 54
                                           + 3 * 6                     // 51, 58, 59
                                           + 6 + 6                     // 1, 3
                                           + 2 * (2 + 255)             // 12, 61
                                           + 2 + 4 * 2                 // 6, two servers as plans hold
                                           + 2 + 253                   // 15, the longest DNS name
                                           + 1;                        // end
  std::array<std::uint8_t, kCapacity> data;  // as far as `size`
  std::size_t size = 0;
  std::span<const std::uint8_t> span() const { return {data.data(), size}; }
};

// The BOOTP reply to a stored request (op already 2), as Write has always
// sent it: yiaddr, siaddr, and from offset 240 the subnet mask, the router
// when `router` is given (0.0.0.0 included) and the end option; every other
// byte as stored. A request that carried no cookie (all zero) gets one,
// since no client reads options behind a zero cookie; any other cookie bytes
// stay as the request had them. (ReplyTo adds the DNS servers and domain name
// of its lease when the request carried the RFC 1048 cookie itself.)
BootpMessage BuildReply(const BootpMessage& stored, Ipv4Address yiaddr, Ipv4Address siaddr, Ipv4Address mask,
                        std::optional<Ipv4Address> router);

// DHCP replies per RFC 2131 table 3. op 2, htype, hlen, xid, flags, giaddr
// and chaddr from the request; hops and secs 0; sname and file empty. At
// least BootpMessage::kSize bytes, longer only as far as the options need and
// the request's maximum (option 57, at least 576) allows; options that do not
// fit are left out, the end option always closes them. A NAK to a relayed
// request sets the broadcast flag.
//   OFFER: ciaddr 0, yiaddr and siaddr set; 53, 54, 51, 58, 59 (all infinite),
//          1, 3 (with a router other than 0.0.0.0), 12 (with a host name), 61 (echoed),
//          6 (with DNS servers), 15 (with a domain name), end.
//   ACK:   ciaddr from the request; otherwise as OFFER.
//   NAK:   ciaddr, yiaddr, siaddr 0; 53, 54, 61 (echoed), end.
// Options 6 and 15 come last, so that a reply without them is what it always
// was and a long domain name never crowds out the client identifier.
ReplyBytes BuildDhcpReply(const BootRequest& request, DhcpType type, const DhcpLease& lease);
// The ACK to a DHCPINFORM: ciaddr from the request, yiaddr 0, no lease times;
// 53, 54, 1, 3, 12, 61, 6 and 15 as for an ACK.
ReplyBytes BuildInformAck(const BootRequest& request, const DhcpLease& lease);

struct Reply {
  ReplyKind kind = ReplyKind::kNone;
  ReplyBytes bytes;
  ReplyDestination destination;  // where the bytes go (DestinationOf)
};

// The one answer to a request, for the automatic answers, `commission` and
// Write alike: a BOOTP client gets the BOOTP reply (BuildReply's, and when
// its request carried the RFC 1048 cookie, the DNS servers and then the
// domain name in its 64-byte vendor area behind mask and router, each only
// when it fits whole: RFC 1497); of a DHCP client a
// DISCOVER gets an OFFER, a REQUEST what DecideRequest says, an INFORM from an
// address an ACK without lease, a DECLINE or RELEASE nothing. The reply goes
// where DestinationOf says: to the device's own address only when that is
// the leased one.
Reply ReplyTo(const BootRequest& request, const DhcpLease& lease);

}  // namespace tarnwick::wire
