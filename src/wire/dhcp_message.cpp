#include "wire/dhcp_message.h"

#include <algorithm>

namespace tarnwick::bootp {

namespace {

constexpr std::uint8_t kPad = 0;
constexpr std::uint8_t kEnd = 255;
constexpr std::uint8_t kSubnetMask = 1;
constexpr std::uint8_t kRouter = 3;
constexpr std::uint8_t kHostName = 12;
constexpr std::uint8_t kRequestedAddress = 50;
constexpr std::uint8_t kLeaseTime = 51;
constexpr std::uint8_t kMessageType = 53;
constexpr std::uint8_t kServerIdentifier = 54;
constexpr std::uint8_t kMaxMessageSize = 57;
constexpr std::uint8_t kRenewalTime = 58;
constexpr std::uint8_t kRebindingTime = 59;
constexpr std::uint8_t kClientIdentifier = 61;

// Header fields copied from the request (RFC 2131 table 3).
constexpr std::size_t kHtype = 1;
constexpr std::size_t kHlen = 2;
constexpr std::size_t kFlags = 10;
constexpr std::size_t kGiaddr = 24;
constexpr std::size_t kChaddrSize = 16;

Ipv4Address AddressAt(const std::uint8_t* p) { return Ipv4Address(p[0], p[1], p[2], p[3]); }

// Writes options into a fixed area; stops writing (and reports it) once one does not fit.
class OptionWriter {
 public:
  explicit OptionWriter(std::span<std::uint8_t> area) : area_(area) {}

  void Byte(std::uint8_t code, std::uint8_t value) { Put(code, {&value, 1}); }
  void Address(std::uint8_t code, Ipv4Address a) { Put(code, a.octets()); }
  void Number(std::uint8_t code, std::uint32_t v) {
    const std::array<std::uint8_t, 4> b{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                        static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    Put(code, b);
  }
  void Bytes(std::uint8_t code, std::span<const std::uint8_t> value) { Put(code, value); }
  void End() {
    if (pos_ < area_.size()) area_[pos_++] = kEnd;
  }
  std::size_t used() const { return pos_; }

 private:
  void Put(std::uint8_t code, std::span<const std::uint8_t> value) {
    // Room for this option and the end option behind it.
    if (value.size() > 255 || pos_ + 2 + value.size() + 1 > area_.size()) return;
    area_[pos_++] = code;
    area_[pos_++] = static_cast<std::uint8_t>(value.size());
    std::copy(value.begin(), value.end(), area_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ += value.size();
  }

  std::span<std::uint8_t> area_;
  std::size_t pos_ = 0;
};

}  // namespace

DhcpOptions ReadDhcpOptions(std::span<const std::uint8_t> datagram) {
  DhcpOptions options;
  if (datagram.size() < BootpMessage::kVendOptions ||
      !std::equal(kMagicCookie.begin(), kMagicCookie.end(), datagram.begin() + BootpMessage::kVend)) {
    return options;
  }
  const std::uint8_t* p = datagram.data() + BootpMessage::kVendOptions;
  const std::uint8_t* const end = datagram.data() + datagram.size();
  while (p < end) {
    const std::uint8_t code = *p;
    if (code == kPad) {
      ++p;
      continue;
    }
    if (code == kEnd) break;
    if (end - p < 2 || end - p - 2 < p[1]) break;  // runs past the data: malformed
    const std::uint8_t length = p[1];
    const std::uint8_t* value = p + 2;
    switch (code) {
      case kMessageType:
        if (length == 1) options.messageType = static_cast<DhcpType>(value[0]);
        break;
      case kServerIdentifier:
        if (length == 4) options.serverIdentifier = AddressAt(value);
        break;
      case kRequestedAddress:
        if (length == 4) options.requestedAddress = AddressAt(value);
        break;
      case kMaxMessageSize:
        if (length == 2) options.maxMessageSize = static_cast<std::uint16_t>((value[0] << 8) | value[1]);
        break;
      case kClientIdentifier:
        // RFC 2132 9.14: a type and at least one byte.
        if (length >= 2) options.clientIdentifier.assign(value, value + length);
        break;
      default:
        break;
    }
    p = value + length;
  }
  return options;
}

std::size_t MaxReplyPayload(const DhcpOptions& request) {
  const std::uint16_t stated = std::max(request.maxMessageSize.value_or(kMinMaxMessageSize), kMinMaxMessageSize);
  return stated - kIpUdpHeaderSize;
}

RequestAnswer DecideRequest(const DhcpOptions& options, Ipv4Address ciaddr, const DhcpLease& lease) {
  if (options.serverIdentifier && *options.serverIdentifier != lease.server) return RequestAnswer::kSilence;
  return options.requestedAddress.value_or(ciaddr) == lease.address ? RequestAnswer::kAck : RequestAnswer::kNak;
}

namespace {

enum class ReplyShape { kLease, kNak, kInform };

std::vector<std::uint8_t> BuildReplyShaped(std::span<const std::uint8_t> request, DhcpType type, ReplyShape shape,
                                           const DhcpLease& lease) {
  const BootpMessage header = BootpMessage::FromDatagram(request);
  const auto in = header.bytes();
  const DhcpOptions asked = ReadDhcpOptions(request);

  // Built at the largest size the client takes, then cut to what the options used.
  const std::size_t limit = std::max(BootpMessage::kSize, MaxReplyPayload(asked));
  std::vector<std::uint8_t> reply(limit, 0);
  reply[BootpMessage::kOp] = kBootReply;
  reply[kHtype] = in[kHtype];
  reply[kHlen] = in[kHlen];
  std::copy_n(in.begin() + BootpMessage::kXid, 4, reply.begin() + BootpMessage::kXid);
  std::copy_n(in.begin() + kFlags, 2, reply.begin() + kFlags);
  std::copy_n(in.begin() + kGiaddr, 4, reply.begin() + kGiaddr);
  // RFC 2131 4.3.2: a relay must broadcast a NAK to its client, which has no
  // address the relay could send it to.
  if (shape == ReplyShape::kNak && !AddressAt(in.data() + kGiaddr).IsZero()) reply[kFlags] |= 0x80;
  std::copy_n(in.begin() + BootpMessage::kChaddr, kChaddrSize, reply.begin() + BootpMessage::kChaddr);
  auto put = [&](std::size_t offset, Ipv4Address a) {
    std::copy(a.octets().begin(), a.octets().end(), reply.begin() + static_cast<std::ptrdiff_t>(offset));
  };
  if (shape != ReplyShape::kNak) {
    if (type == DhcpType::kAck) std::copy_n(in.begin() + BootpMessage::kCiaddr, 4, reply.begin() + BootpMessage::kCiaddr);
    if (shape == ReplyShape::kLease) put(BootpMessage::kYiaddr, lease.address);
    put(BootpMessage::kSiaddr, lease.server);
  }
  std::copy(kMagicCookie.begin(), kMagicCookie.end(), reply.begin() + BootpMessage::kVend);

  OptionWriter options(std::span<std::uint8_t>(reply).subspan(BootpMessage::kVendOptions));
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
    if (lease.router && !lease.router->IsZero()) options.Address(kRouter, *lease.router);
    if (!lease.hostName.empty()) {
      options.Bytes(kHostName, std::span(reinterpret_cast<const std::uint8_t*>(lease.hostName.data()),
                                         lease.hostName.size()));
    }
  }
  // RFC 6842: echoed, so that a client that keys its leases by it takes the reply.
  if (!asked.clientIdentifier.empty()) options.Bytes(kClientIdentifier, asked.clientIdentifier);
  options.End();
  reply.resize(std::max(BootpMessage::kSize, BootpMessage::kVendOptions + options.used()));
  return reply;
}

}  // namespace

std::vector<std::uint8_t> BuildDhcpReply(std::span<const std::uint8_t> request, DhcpType type,
                                         const DhcpLease& lease) {
  return BuildReplyShaped(request, type, type == DhcpType::kNak ? ReplyShape::kNak : ReplyShape::kLease, lease);
}

std::vector<std::uint8_t> BuildInformAck(std::span<const std::uint8_t> request, const DhcpLease& lease) {
  return BuildReplyShaped(request, DhcpType::kAck, ReplyShape::kInform, lease);
}

}  // namespace tarnwick::bootp
