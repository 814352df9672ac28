#pragma once

#include <cstdint>

namespace tarnwick::net {

// The fields of network messages: network order (big-endian), except
// EtherNet/IP's encapsulation, which is little-endian. The caller has checked
// that the bytes are there.

constexpr std::uint16_t Big16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(std::uint16_t{at[0]} << 8 | at[1]);
}
constexpr std::uint32_t Big32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}
constexpr void PutBig16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}
constexpr void PutBig32(std::uint8_t* at, std::uint32_t value) {
  PutBig16(at, static_cast<std::uint16_t>(value >> 16));
  PutBig16(at + 2, static_cast<std::uint16_t>(value));
}

constexpr std::uint32_t Little32(const std::uint8_t* at) {
  return std::uint32_t{at[3]} << 24 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[1]} << 8 | at[0];
}
constexpr void PutLittle32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace tarnwick::net
