/*
 * Unit tests of the Linux adapter helpers, fed hand-built LinkRecord and DeviceFacts values with
 * no real link behind them. OperStatusOf maps the kernel's operstate and flags to a net status,
 * DescribeLink and InterfaceTypeOf choose an adapter's text and type, and VirtualKindOf names what
 * a software link is. The tests change one field at a time, so each expectation depends on the
 * assignments made before it in the same test.
 */
#include "platform/linux/adapters.h"

#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/if_arp.h>

namespace tarnwick::platform {
namespace {

TEST(LinuxAdapters, OperationalStatus) {
  struct Case {
    unsigned operState;
    unsigned flags;
    std::uint32_t expected;
  };
  // Only IF_OPER_UP counts as up on its own. IF_OPER_UNKNOWN counts as up only with both IFF_UP
  // and IFF_RUNNING, and dormant stays down even when running.
  for (const Case& c : {Case{IF_OPER_UP, IFF_UP | IFF_RUNNING, net::kOperUp}, Case{IF_OPER_DOWN, IFF_UP, net::kOperDown},
                        Case{IF_OPER_LOWERLAYERDOWN, IFF_UP, net::kOperDown},
                        Case{IF_OPER_UNKNOWN, IFF_UP | IFF_RUNNING, net::kOperUp},  // no carrier detection
                        Case{IF_OPER_UNKNOWN, IFF_UP, net::kOperDown}, Case{IF_OPER_UNKNOWN, 0, net::kOperDown},
                        Case{IF_OPER_DORMANT, IFF_UP | IFF_RUNNING, net::kOperDown}}) {
    LinkRecord link;
    link.operState = c.operState;
    link.flags = c.flags;
    // Streaming both inputs identifies the failing row, since the loop has no SCOPED_TRACE.
    EXPECT_EQ(OperStatusOf(link), c.expected) << c.operState << " " << c.flags;
  }
}

TEST(LinuxAdapters, DescriptionAndType) {
  LinkRecord link;
  link.arpType = ARPHRD_ETHER;
  DeviceFacts facts;
  facts.driver = "e1000e";
  // With no vendor or model the driver name is the whole text. Once both are set they are joined
  // by one space.
  EXPECT_EQ(DescribeLink(link, facts), "e1000e");
  EXPECT_EQ(InterfaceTypeOf(link, facts), net::kInterfaceEthernet);
  facts.vendor = "Intel Corporation";
  facts.model = "Ethernet Connection I219-LM";
  EXPECT_EQ(DescribeLink(link, facts), "Intel Corporation Ethernet Connection I219-LM");
  facts.wireless = true;
  // The wireless fact outranks an ARPHRD_ETHER link type.
  EXPECT_EQ(InterfaceTypeOf(link, facts), net::kInterfaceWireless);

  DeviceFacts software;
  software.isVirtual = true;
  software.driver = "veth";
  // rfind with position 0 is a prefix test: only the "Virtual" start of the text is pinned, not
  // the rest.
  EXPECT_EQ(DescribeLink(link, software).rfind("Virtual", 0), 0u);
  link.alias = "Lab LAN";  // an alias names any link
  EXPECT_EQ(DescribeLink(link, software), "Lab LAN");
  link.arpType = ARPHRD_LOOPBACK;
  // The loopback ARP type wins even though these facts say the device is virtual.
  EXPECT_EQ(InterfaceTypeOf(link, software), net::kInterfaceLoopback);
}

TEST(LinuxAdapters, VirtualKindForTheOperator) {
  LinkRecord link;
  DeviceFacts facts;
  facts.driver = "e1000e";
  // A link that is not virtual gets an empty kind even though a driver is known.
  EXPECT_EQ(VirtualKindOf(link, facts), "") << "hardware has no kind";
  facts.isVirtual = true;
  facts.driver = "veth";
  EXPECT_EQ(VirtualKindOf(link, facts), "veth") << "the driver where netlink names no kind";
  // A kind from netlink outranks the driver. Bridge and veth are shown as they are, while tun and
  // wireguard get operator text.
  for (const auto& [kind, text] : {std::pair<const char*, const char*>{"bridge", "bridge"}, {"veth", "veth"},
                                   {"tun", "VPN tunnel (tun/tap)"}, {"wireguard", "WireGuard VPN"}}) {
    link.kind = kind;
    EXPECT_EQ(VirtualKindOf(link, facts), text) << kind;
  }
}

}  // namespace
}  // namespace tarnwick::platform
