/*
 * Tests converting between text and an IP address control's value: text that does not parse as
 * four plain dotted fields of 0 to 255 sets the value to zero, and reading gives the fields most
 * significant first.
 */
#include "server/ip_address_control.h"

#include <gtest/gtest.h>

namespace tarnwick::server {
namespace {

TEST(IpAddressControl, SetIpTextShowsAddressOrZero) {
  struct Case {
    const char* text;
    std::uint32_t value;
  };
  for (const Case& c : {Case{"192.168.0.10", 0xC0A8000A}, Case{"", 0}, Case{"abc", 0}, Case{"256.1.1.1", 0},
                        Case{"1.2.3", 0}, Case{"1.2.3.4 ", 0}, Case{"192.168.010.5", 0}, Case{"0.0.0.0", 0},
                        Case{"255.255.255.255", 0xFFFFFFFF}}) {
    IpAddressValue control;
    // The nonzero start value shows that a rejected text clears the old value instead of leaving
    // it.
    control.SetAddress(0x01020304);
    SetIpText(control, c.text);
    EXPECT_EQ(control.GetAddress(), c.value) << '"' << c.text << '"';
  }
}

TEST(IpAddressControl, GetIpTextAndValueReadFieldsMostSignificantFirst) {
  IpAddressValue control;
  control.SetAddress(0x0A000001);  // fields 10, 0, 0, 1
  EXPECT_EQ(GetIpText(control), "10.0.0.1");
  EXPECT_EQ(GetIpValue(control).octets(), (std::array<std::uint8_t, 4>{10, 0, 0, 1}));
  EXPECT_EQ(GetIpText(IpAddressValue()), "0.0.0.0");
}

}  // namespace
}  // namespace tarnwick::server
