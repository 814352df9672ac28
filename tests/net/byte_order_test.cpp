/*
 * Checks that the byte-order helpers write and read 16- and 32-bit values most significant byte
 * first (big) or least significant byte first (little), that each reader inverts its writer, and
 * that Big32 is usable at compile time.
 */
#include "net/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace tarnwick::net {
namespace {

TEST(ByteOrderTest, BigEndianPutsTheMostSignificantByteFirst) {
  std::array<std::uint8_t, 6> bytes{};
  PutBig16(bytes.data(), 0x0806);
  PutBig32(bytes.data() + 2, 0xC0A80001);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 6>{0x08, 0x06, 192, 168, 0, 1}));
  EXPECT_EQ(Big16(bytes.data()), 0x0806);
  EXPECT_EQ(Big32(bytes.data() + 2), 0xC0A80001u);
}

TEST(ByteOrderTest, LittleEndianPutsTheLeastSignificantByteFirst) {
  std::array<std::uint8_t, 4> bytes{};
  PutLittle32(bytes.data(), 0x12345678);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 4>{0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(Little32(bytes.data()), 0x12345678u);
}

TEST(ByteOrderTest, HighBitsSurviveTheRoundTrip) {
  // Each value sets the top bit of some width, so any sign extension or truncation in the helpers
  // would change the round trip.
  for (const std::uint32_t value : {0u, 1u, 0x80u, 0xFFu, 0x8000u, 0x80000000u, 0xFFFFFFFFu}) {
    std::array<std::uint8_t, 4> big{};
    std::array<std::uint8_t, 4> little{};
    PutBig32(big.data(), value);
    PutLittle32(little.data(), value);
    EXPECT_EQ(Big32(big.data()), value);
    EXPECT_EQ(Little32(little.data()), value);
    // In big-endian order the low 16 bits sit at offset 2, so Big16 there returns the value cut to
    // 16 bits.
    EXPECT_EQ(Big16(big.data() + 2), static_cast<std::uint16_t>(value));
  }
}

// This compiles only if Big32 can run at compile time.
static_assert(Big32(std::array<std::uint8_t, 4>{10, 0, 0, 1}.data()) == 0x0A000001u);

}  // namespace
}  // namespace tarnwick::net
