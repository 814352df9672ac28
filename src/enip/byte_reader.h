#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "net/byte_order.h"

namespace tarnwick::enip {

// Reads little-endian fields from received bytes and never past their end:
// a read that does not fit marks the reader failed and yields zeros, so a
// parser checks ok() once after a group of fields instead of before each.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  std::size_t left() const { return bytes_.size() - pos_; }

  std::uint8_t U8() { return static_cast<std::uint8_t>(Little(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Little(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Little(4)); }
  // Network order (the socket address of an identity).
  std::uint16_t BigU16() {
    const auto b = Take(2);
    return b.size() == 2 ? net::Big16(b.data()) : 0;
  }
  // The next `count` bytes; empty (and failed) when fewer are left.
  std::span<const std::uint8_t> Take(std::size_t count) {
    if (!ok_ || count > left()) {
      ok_ = false;
      return {};
    }
    const auto part = bytes_.subspan(pos_, count);
    pos_ += count;
    return part;
  }
  // The rest, which this reader then no longer holds.
  std::span<const std::uint8_t> Rest() { return Take(left()); }

 private:
  std::uint32_t Little(std::size_t size) {
    const auto b = Take(size);
    std::uint32_t value = 0;
    for (std::size_t i = b.size(); i > 0; --i) value = (value << 8) | b[i - 1];
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace tarnwick::enip
