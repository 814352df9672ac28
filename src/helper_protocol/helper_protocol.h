#pragma once

// The messages between the dialog and tarnwick-net-helper, one per
// SOCK_SEQPACKET datagram. Every message has one fixed size, so that a short,
// long or otherwise odd datagram is refused before any field is looked at.
//
// Request (32 bytes, numbers most significant byte first):
//   0      kind: 1 = bound BOOTP socket, 2 = ARP probe
//   1..4   request id, copied into the answer
//   5..20  device name, NUL padded (at most 15 bytes and at least one NUL)
//   21..24 ARP probe: target address (zero for a socket request)
//   25..28 ARP probe: sender address (zero for a socket request)
//   29..30 ARP probe: time-out in ms, 1..10000 (zero for a socket request)
//   31     zero
//
// Answer (16 bytes):
//   0      kind of the request, or 0 when the request could not be read
//   1..4   request id (0 when unreadable)
//   5..8   error number of the host (0: success), as a signed number
//   9      1 when a hardware address follows
//   10..15 hardware address
// A socket answer without error carries the socket as ancillary data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarnwick::helper {

inline constexpr std::size_t kRequestSize = 32;
inline constexpr std::size_t kAnswerSize = 16;
inline constexpr std::size_t kDeviceFieldSize = 16;  // IFNAMSIZ: 15 bytes and the terminator
inline constexpr std::uint16_t kMinProbeTimeoutMs = 1;
inline constexpr std::uint16_t kMaxProbeTimeoutMs = 10000;
// ARP probes the helper runs at once for its one client; a probe beyond them
// is refused with EBUSY. The client keeps to it (it makes a probe wait for a
// free place), and so does everyone who runs probes in parallel through it.
inline constexpr std::size_t kMaxProbesInFlight = 32;

enum class Command : std::uint8_t {
  kUnreadable = 0,  // only in answers
  kBootpSocket = 1,
  kArpProbe = 2,
};

using Address = std::array<std::uint8_t, 4>;
using HardwareAddress = std::array<std::uint8_t, 6>;

struct Request {
  Command kind = Command::kBootpSocket;
  std::uint32_t id = 0;
  // Empty for a BOOTP socket on every device.
  std::string device;
  Address target{};
  Address sender{};
  std::uint16_t timeoutMs = 0;

  bool operator==(const Request&) const = default;
};

struct Answer {
  Command kind = Command::kUnreadable;
  std::uint32_t id = 0;
  std::int32_t error = 0;
  std::optional<HardwareAddress> hardwareAddress;

  bool operator==(const Answer&) const = default;
};

using RequestBytes = std::array<std::uint8_t, kRequestSize>;
using AnswerBytes = std::array<std::uint8_t, kAnswerSize>;

// Only well-formed requests come out; everything else is nullopt. A device
// name must be 1..15 bytes of printable ASCII other than '/', ':' and blanks
// (empty only for a socket request), padded with NULs.
std::optional<Request> ParseRequest(std::span<const std::uint8_t> bytes);
// The id of a request that ParseRequest refused, for the error answer: 0 when
// the datagram is too short to hold one.
std::uint32_t RequestIdOf(std::span<const std::uint8_t> bytes);

// Encodes a request as it is; a request that ParseRequest would refuse is
// encoded too (the device name cut to 15 bytes), so that tests can send it.
RequestBytes EncodeRequest(const Request& request);

std::optional<Answer> ParseAnswer(std::span<const std::uint8_t> bytes);
AnswerBytes EncodeAnswer(const Answer& answer);

}  // namespace tarnwick::helper
