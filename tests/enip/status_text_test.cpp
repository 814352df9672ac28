// The device's refusals in words.

#include "enip/status_text.h"

#include <gtest/gtest.h>

namespace tarnwick::enip {
namespace {

// Checks that a known status is put into words followed by its number in lowercase hex: two digits
// for a general status, and four or more for an encapsulation status. A status with no words gives
// the number alone.
TEST(StatusText, GeneralStatusesInWords) {
  const struct {
    std::uint8_t status;
    const char* text;
  } cases[] = {
      {0x02, "resource unavailable (general status 0x02)"},
      {0x05, "path destination unknown (general status 0x05)"},
      {0x08, "service not supported (general status 0x08)"},
      {0x09, "invalid attribute value (general status 0x09)"},
      {0x0C, "object state conflict (general status 0x0c)"},
      {0x0E, "attribute not settable (general status 0x0e)"},
      {0x10, "device state conflict (general status 0x10)"},
      {0x14, "attribute not supported (general status 0x14)"},
      {0x15, "too much data (general status 0x15)"},
      {0x13, "not enough data (general status 0x13)"},
      {0xD0, "general status 0xd0"},  // a number we have no words for
  };
  // 0xD0 has no words, so only "general status 0xd0" is left.
  for (const auto& c : cases) EXPECT_EQ(GeneralStatusText(c.status), c.text);
}

TEST(StatusText, EncapsulationStatusesInWords) {
  EXPECT_EQ(EncapsulationStatusText(0x0001), "invalid or unsupported command (encapsulation status 0x0001)");
  EXPECT_EQ(EncapsulationStatusText(0x0064), "invalid session handle (encapsulation status 0x0064)");
  EXPECT_EQ(EncapsulationStatusText(0x0065), "invalid length (encapsulation status 0x0065)");
  EXPECT_EQ(EncapsulationStatusText(0x0069), "unsupported encapsulation protocol revision (encapsulation status 0x0069)");
  // A value wider than four hex digits is printed in full, with no words.
  EXPECT_EQ(EncapsulationStatusText(0x12345678), "encapsulation status 0x12345678");
}

}  // namespace
}  // namespace tarnwick::enip
