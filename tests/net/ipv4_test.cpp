#include "net/ipv4.h"

#if __has_include(<arpa/inet.h>)
#include <arpa/inet.h>
#else
#include <ws2tcpip.h>  // Windows: the same inet_pton, from Winsock
#endif
#include <gtest/gtest.h>

#include <cstring>

namespace tarnwick::net {
namespace {

// Our parser must agree with the host's inet_pton, which the program's
// conversions are defined by.
TEST(ParseIpv4, AgreesWithInetPton) {
  for (const char* text : {"0.0.0.0", "1.2.3.4", "255.255.255.255", "256.0.0.1", "1.2.3", "1.2.3.4.5", "01.2.3.4",
                           "1.2.3.04", "0.0.0.00", " 1.2.3.4", "1.2.3.4 ", "1..2.3", "a.b.c.d", "", "1.2.3.-4",
                           "+1.2.3.4", "1.2.3.4\n", "999.1.1.1", "10.0.0.1x", "1234.1.1.1"}) {
    in_addr expected{};
    const bool hostOk = inet_pton(AF_INET, text, &expected) == 1;
    const auto ours = ParseIpv4(text);
    ASSERT_EQ(ours.has_value(), hostOk) << '"' << text << '"';
    if (hostOk) {
      EXPECT_EQ(std::memcmp(ours->octets().data(), &expected, 4), 0) << text;
    }
  }
}

TEST(Ipv4Text, DottedDecimal) {
  EXPECT_EQ(Ipv4Text(Ipv4Address(192, 168, 0, 10)), "192.168.0.10");
  EXPECT_EQ(Ipv4Text(Ipv4Address::FromHostOrder(0xFFFFFFFF)), "255.255.255.255");
  EXPECT_EQ(Ipv4Address(10, 0, 0, 1).HostOrder(), 0x0A000001u);
}

}  // namespace
}  // namespace tarnwick::net
