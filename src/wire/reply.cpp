#include "wire/reply.h"

#include <algorithm>
#include <string_view>

#include "net/byte_order.h"
#include "wire/dhcp_message.h"

namespace tarnwick::wire {

using namespace option;

namespace {

// The one writer of options, for the BOOTP vendor area and the DHCP options
// alike: into a fixed area, always leaving room for the end option; an
// option that does not fit is left out.
class OptionWriter {
 public:
  explicit OptionWriter(std::span<std::uint8_t> area) : area_(area) {}

  void Byte(std::uint8_t code, std::uint8_t value) { Put(code, {&value, 1}); }
  void Address(std::uint8_t code, Ipv4Address a) { Put(code, a.octets()); }
  void Number(std::uint8_t code, std::uint32_t v) {
    std::array<std::uint8_t, 4> b{};
    net::PutBig32(b.data(), v);
    Put(code, b);
  }
  void Bytes(std::uint8_t code, std::span<const std::uint8_t> value) { Put(code, value); }
  void Text(std::uint8_t code, std::string_view text) {
    Put(code, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  // A list of addresses, whole or not at all.
  void Addresses(std::uint8_t code, std::span<const Ipv4Address> list) {
    if (!Begin(code, 4 * list.size())) return;
    for (const Ipv4Address a : list) {
      std::copy(a.octets().begin(), a.octets().end(), area_.begin() + static_cast<std::ptrdiff_t>(pos_));
      pos_ += 4;
    }
  }
  void End() {
    if (pos_ < area_.size()) area_[pos_++] = kEnd;
  }
  std::size_t used() const { return pos_; }

 private:
  // Code and length of an option of `length` bytes, when it fits whole with
  // the end option behind it; false (nothing written) when not.
  bool Begin(std::uint8_t code, std::size_t length) {
    if (length > 255 || pos_ + 2 + length + 1 > area_.size()) return false;
    area_[pos_++] = code;
    area_[pos_++] = static_cast<std::uint8_t>(length);
    return true;
  }
  void Put(std::uint8_t code, std::span<const std::uint8_t> value) {
    if (!Begin(code, value.size())) return;
    std::copy(value.begin(), value.end(), area_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ += value.size();
  }

  std::span<std::uint8_t> area_;
  std::size_t pos_ = 0;
};

void PutAddress(std::uint8_t* at, Ipv4Address a) { std::copy(a.octets().begin(), a.octets().end(), at); }

// Options 6 and 15, in this order, each when set and when it fits.
void WriteNameService(OptionWriter& options, const NameService& nameService) {
  if (!nameService.servers.empty()) options.Addresses(kDnsServers, nameService.servers);
  if (!nameService.domain.empty()) options.Text(kDomainName, nameService.domain);
}

// The BOOTP reply in place over a copy of the stored request (op already 2).
// `nameService`, when given, follows mask and router if the request itself
// carried the RFC 1048 cookie (a client that sent none may not read them).
void WriteBootpReply(std::span<std::uint8_t, BootpMessage::kSize> reply, Ipv4Address yiaddr, Ipv4Address siaddr,
                     Ipv4Address mask, std::optional<Ipv4Address> router, const NameService* nameService = nullptr) {
  PutAddress(reply.data() + BootpMessage::kYiaddr, yiaddr);
  PutAddress(reply.data() + BootpMessage::kSiaddr, siaddr);
  auto* cookie = reply.data() + BootpMessage::kVend;
  const bool carriedCookie = std::equal(kMagicCookie.begin(), kMagicCookie.end(), cookie);
  if (std::all_of(cookie, cookie + 4, [](std::uint8_t b) { return b == 0; })) {
    std::copy(kMagicCookie.begin(), kMagicCookie.end(), cookie);
  }
  // The vendor area's options; the request's own bytes stay after the end option.
  OptionWriter options(reply.subspan(BootpMessage::kVendOptions));
  options.Address(kSubnetMask, mask);
  // Write's reply always has a router, 0.0.0.0 too, as the dialog has always
  // sent it; a planned device without a gateway has none (a router 0.0.0.0
  // would give it a default route to nowhere).
  if (router) options.Address(kRouter, *router);
  if (nameService != nullptr && carriedCookie) WriteNameService(options, *nameService);
  options.End();
}

enum class ReplyShape { kLease, kNak, kInform };

void WriteDhcpReply(ReplyBytes& out, const BootRequest& request, DhcpType type, ReplyShape shape,
                    const DhcpLease& lease) {
  const auto in = request.header().bytes();
  // Built up to the largest size the client takes, then cut to what the options used.
  const std::size_t limit =
      std::min(std::max(BootpMessage::kSize, MaxReplyPayload(request.options())), ReplyBytes::kCapacity);
  std::uint8_t* const reply = out.data.data();
  std::fill_n(reply, BootpMessage::kSize, std::uint8_t{0});
  reply[BootpMessage::kOp] = kBootReply;
  reply[BootpMessage::kHtype] = in[BootpMessage::kHtype];
  reply[BootpMessage::kHlen] = in[BootpMessage::kHlen];
  std::copy_n(in.begin() + BootpMessage::kXid, 4, reply + BootpMessage::kXid);
  std::copy_n(in.begin() + BootpMessage::kFlags, 2, reply + BootpMessage::kFlags);
  std::copy_n(in.begin() + BootpMessage::kGiaddr, 4, reply + BootpMessage::kGiaddr);
  std::copy_n(in.begin() + BootpMessage::kChaddr, BootpMessage::kChaddrSize, reply + BootpMessage::kChaddr);
  // RFC 2131 4.3.2: a relay must broadcast a NAK to its client, which has no
  // address the relay could send it to.
  if (shape == ReplyShape::kNak && !request.header().giaddr().IsZero()) reply[BootpMessage::kFlags] |= 0x80;
  if (shape != ReplyShape::kNak) {
    if (type == DhcpType::kAck) std::copy_n(in.begin() + BootpMessage::kCiaddr, 4, reply + BootpMessage::kCiaddr);
    if (shape == ReplyShape::kLease) PutAddress(reply + BootpMessage::kYiaddr, lease.address);
    PutAddress(reply + BootpMessage::kSiaddr, lease.server);
  }
  std::copy(kMagicCookie.begin(), kMagicCookie.end(), reply + BootpMessage::kVend);

  OptionWriter options(std::span<std::uint8_t>(out.data).subspan(BootpMessage::kVendOptions,
                                                                 limit - BootpMessage::kVendOptions));
  options.Byte(kMessageType, static_cast<std::uint8_t>(type));
  options.Address(kServerIdentifier, lease.server);
  if (shape == ReplyShape::kLease) {
    // Clients that derive T1 and T2 from the lease (half of it, and so on) would renew after all.
    options.Number(kLeaseTime, kInfiniteLease);
    options.Number(kRenewalTime, kInfiniteLease);
    options.Number(kRebindingTime, kInfiniteLease);
  }
  if (shape != ReplyShape::kNak) {
    options.Address(kSubnetMask, lease.mask);
    // A DHCP client is never handed a router 0.0.0.0, not even by Write.
    if (lease.router && !lease.router->IsZero()) options.Address(kRouter, *lease.router);
    if (!lease.hostName.empty()) options.Text(kHostName, lease.hostName);
  }
  // RFC 6842: echoed, so that a client that keys its leases by it takes the reply.
  const auto clientId = request.value(request.options().clientIdentifier);
  if (!clientId.empty()) options.Bytes(kClientIdentifier, clientId);
  if (shape != ReplyShape::kNak) WriteNameService(options, lease.nameService);
  options.End();
  out.size = std::max(BootpMessage::kSize, BootpMessage::kVendOptions + options.used());
}

}  // namespace

const char* ReplyKindName(ReplyKind kind) {
  switch (kind) {
    case ReplyKind::kNone: return "no reply";
    case ReplyKind::kBootp: return "BOOTP reply";
    case ReplyKind::kOffer: return "DHCP OFFER";
    case ReplyKind::kAck: return "DHCP ACK";
    case ReplyKind::kNak: return "DHCP NAK";
    case ReplyKind::kInformAck: return "DHCP ACK (INFORM)";
  }
  return "?";
}

RequestAnswer DecideRequest(const DhcpOptions& options, Ipv4Address ciaddr, const DhcpLease& lease) {
  if (options.serverIdentifier && *options.serverIdentifier != lease.server) return RequestAnswer::kSilence;
  return options.requestedAddress.value_or(ciaddr) == lease.address ? RequestAnswer::kAck : RequestAnswer::kNak;
}

BootpMessage BuildReply(const BootpMessage& stored, Ipv4Address yiaddr, Ipv4Address siaddr, Ipv4Address mask,
                        std::optional<Ipv4Address> router) {
  BootpMessage reply = stored;
  WriteBootpReply(reply.bytes(), yiaddr, siaddr, mask, router);
  return reply;
}

ReplyBytes BuildDhcpReply(const BootRequest& request, DhcpType type, const DhcpLease& lease) {
  ReplyBytes out;
  WriteDhcpReply(out, request, type, type == DhcpType::kNak ? ReplyShape::kNak : ReplyShape::kLease, lease);
  return out;
}

ReplyBytes BuildInformAck(const BootRequest& request, const DhcpLease& lease) {
  ReplyBytes out;
  WriteDhcpReply(out, request, DhcpType::kAck, ReplyShape::kInform, lease);
  return out;
}

Reply ReplyTo(const BootRequest& request, const DhcpLease& lease) {
  Reply reply;
  const BootpMessage& header = request.header();
  const std::optional<DhcpType> type = request.options().messageType;
  if (!type) {
    const auto in = header.bytes();
    std::copy(in.begin(), in.end(), reply.bytes.data.begin());
    reply.bytes.data[BootpMessage::kOp] = kBootReply;
    WriteBootpReply(std::span(reply.bytes.data).first<BootpMessage::kSize>(), lease.address, lease.server, lease.mask,
                    lease.router, &lease.nameService);
    reply.bytes.size = BootpMessage::kSize;
    reply.kind = ReplyKind::kBootp;
    // Broadcast as the dialog's Write has always sent it (or through a relay agent), never to ciaddr.
    reply.destination = DestinationOf(header, request.arrival(), std::nullopt);
    return reply;
  }
  ReplyShape shape = ReplyShape::kLease;
  DhcpType sent = DhcpType::kOffer;
  switch (*type) {
    case DhcpType::kDiscover:
      reply.kind = ReplyKind::kOffer;
      break;
    case DhcpType::kRequest:
      switch (DecideRequest(request.options(), header.ciaddr(), lease)) {
        case RequestAnswer::kAck:
          reply.kind = ReplyKind::kAck;
          sent = DhcpType::kAck;
          break;
        case RequestAnswer::kNak:
          reply.kind = ReplyKind::kNak;
          sent = DhcpType::kNak;
          shape = ReplyShape::kNak;
          break;
        case RequestAnswer::kSilence:
          return reply;
      }
      break;
    case DhcpType::kInform:
      // It configured its address itself; it asks only for the rest.
      if (header.ciaddr().IsZero()) return reply;
      reply.kind = ReplyKind::kInformAck;
      sent = DhcpType::kAck;
      shape = ReplyShape::kInform;
      break;
    default:
      // DECLINE, RELEASE: nothing to send; whoever answers records them.
      return reply;
  }
  WriteDhcpReply(reply.bytes, request, sent, shape, lease);
  // A NAK refuses the address the client holds: it is broadcast.
  reply.destination =
      DestinationOf(header, request.arrival(), shape == ReplyShape::kNak ? std::nullopt : std::optional(lease.address));
  return reply;
}

}  // namespace tarnwick::wire
