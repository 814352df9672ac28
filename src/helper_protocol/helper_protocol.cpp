/*
 * Converts the fixed-size request and answer datagrams to and from their structs. Field offsets
 * are chained constants, checked against the header's sizes at compile time. Both parsers refuse a
 * datagram as a whole with nullopt and never return a partial result. Any byte the layout gives no
 * meaning, such as padding after a device name, the reserved byte or MAC bytes without the flag,
 * must be zero. The encoders write into zeroed arrays, so the bytes they leave unset meet those
 * rules.
 */
#include "helper_protocol/helper_protocol.h"

#include <algorithm>

#include "net/byte_order.h"

namespace tarnwick::helper {

namespace {

// Each field starts where the one before it ends (the layout in the header).
constexpr std::size_t kKind = 0;
// Chained from kKind, this puts the device at 5, target at 21, sender at 25, time-out at 29 and
// the reserved byte at 31. The static_assert ties that last byte to kRequestSize 32.
constexpr std::size_t kId = kKind + 1;
constexpr std::size_t kDevice = kId + 4;
constexpr std::size_t kTarget = kDevice + kDeviceFieldSize;
constexpr std::size_t kSender = kTarget + 4;
constexpr std::size_t kTimeout = kSender + 4;
constexpr std::size_t kReserved = kTimeout + 2;
static_assert(kReserved + 1 == kRequestSize);

// The answer reuses kind at 0 and id at 1, then puts the error at 5, the flag at 9 and the MAC at
// 10, which with 6 bytes ends at kAnswerSize 16.
constexpr std::size_t kAnswerError = kId + 4;
constexpr std::size_t kAnswerHasMac = kAnswerError + 4;
constexpr std::size_t kAnswerMac = kAnswerHasMac + 1;
static_assert(kAnswerMac + 6 == kAnswerSize);

using net::Big16;
using net::Big32;
using net::PutBig16;
using net::PutBig32;

// Printable ASCII without the space, so blanks, control bytes, DEL and bytes above 0x7f are
// refused along with '/' and ':'.
bool IsNameByte(std::uint8_t c) { return c > ' ' && c < 0x7f && c != '/' && c != ':'; }

// The name in a NUL-padded field, or nullopt when anything follows the first
// NUL or a byte is not allowed in a device name.
std::optional<std::string> ParseDevice(const std::uint8_t* field) {
  const std::uint8_t* end = field + kDeviceFieldSize;
  const std::uint8_t* nul = std::find(field, end, 0);
  if (nul == end) return std::nullopt;  // unterminated
  if (!std::all_of(field, nul, IsNameByte)) return std::nullopt;
  // Bytes after the first NUL must be NULs too, so each name has exactly one encoding; an all-NUL
  // field gives the empty name.
  if (!std::all_of(nul, end, [](std::uint8_t c) { return c == 0; })) return std::nullopt;
  return std::string(field, nul);
}

bool IsZero(const Address& a) { return a == Address{}; }

}  // namespace

std::optional<Request> ParseRequest(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kRequestSize) return std::nullopt;
  const std::uint8_t* p = bytes.data();
  if (p[kReserved] != 0) return std::nullopt;

  Request request;
  request.id = Big32(p + kId);
  const auto device = ParseDevice(p + kDevice);
  if (!device) return std::nullopt;
  request.device = *device;
  std::copy_n(p + kTarget, 4, request.target.begin());
  std::copy_n(p + kSender, 4, request.sender.begin());
  request.timeoutMs = Big16(p + kTimeout);

  switch (p[kKind]) {
    case static_cast<std::uint8_t>(Command::kBootpSocket):
      request.kind = Command::kBootpSocket;
      // A socket request carries only kind, id and device; any address or time-out is refused.
      if (!IsZero(request.target) || !IsZero(request.sender) || request.timeoutMs != 0) return std::nullopt;
      return request;
    case static_cast<std::uint8_t>(Command::kArpProbe):
      request.kind = Command::kArpProbe;
      if (request.device.empty() || IsZero(request.target) || IsZero(request.sender)) return std::nullopt;
      if (request.timeoutMs < kMinProbeTimeoutMs || request.timeoutMs > kMaxProbeTimeoutMs) return std::nullopt;
      return request;
    default:
      return std::nullopt;
  }
}

// Reads the id even from a datagram of the wrong size or content, so that the error answer can
// echo it; 5 bytes suffice.
std::uint32_t RequestIdOf(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kId + 4 ? Big32(bytes.data() + kId) : 0;
}

RequestBytes EncodeRequest(const Request& request) {
  RequestBytes bytes{};
  std::uint8_t* p = bytes.data();
  p[kKind] = static_cast<std::uint8_t>(request.kind);
  PutBig32(p + kId, request.id);
  std::copy_n(request.device.begin(), std::min(request.device.size(), kDeviceFieldSize - 1), p + kDevice);
  std::copy(request.target.begin(), request.target.end(), p + kTarget);
  std::copy(request.sender.begin(), request.sender.end(), p + kSender);
  PutBig16(p + kTimeout, request.timeoutMs);
  return bytes;
}

std::optional<Answer> ParseAnswer(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kAnswerSize) return std::nullopt;
  const std::uint8_t* p = bytes.data();
  // Only kinds 0 to 2 pass, so the cast to Command below is always a named value; the flag must be
  // 0 or 1.
  if (p[kKind] > static_cast<std::uint8_t>(Command::kArpProbe) || p[kAnswerHasMac] > 1) return std::nullopt;
  Answer answer;
  answer.kind = static_cast<Command>(p[kKind]);
  answer.id = Big32(p + kId);
  answer.error = static_cast<std::int32_t>(Big32(p + kAnswerError));
  if (p[kAnswerHasMac] == 1) {
    HardwareAddress mac;
    std::copy_n(p + kAnswerMac, 6, mac.begin());
    answer.hardwareAddress = mac;
  } else if (!std::all_of(p + kAnswerMac, p + kAnswerSize, [](std::uint8_t c) { return c == 0; })) {
    return std::nullopt;
  }
  return answer;
}

AnswerBytes EncodeAnswer(const Answer& answer) {
  AnswerBytes bytes{};
  std::uint8_t* p = bytes.data();
  p[kKind] = static_cast<std::uint8_t>(answer.kind);
  PutBig32(p + kId, answer.id);
  PutBig32(p + kAnswerError, static_cast<std::uint32_t>(answer.error));
  if (answer.hardwareAddress) {
    p[kAnswerHasMac] = 1;
    std::copy(answer.hardwareAddress->begin(), answer.hardwareAddress->end(), p + kAnswerMac);
  }
  return bytes;
}

}  // namespace tarnwick::helper
