/*
 * Exercises the helpers that classify Windows network adapters. The numeric interface type is
 * folded into the program's own interface kinds, and a virtual adapter's kind is picked from words
 * in its description. Neighbour table rows are judged resolved or reachable from both their state
 * and their hardware address.
 */
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include "platform/windows/adapters.h"

namespace tarnwick::platform {
namespace {

TEST(WindowsAdapters, EthernetAndTheVirtualEthernetKindsCountAsEthernet) {
  struct Case {
    std::uint32_t ifType;
    std::uint32_t reported;
  };
  // The four Ethernet-like types, including the raw value 117, fold into one kind. Types with no
  // kind of their own, such as PPP and tunnels, come back as their own IfType value.
  const Case cases[] = {
      {IF_TYPE_ETHERNET_CSMACD, net::kInterfaceEthernet},
      {IF_TYPE_PROP_VIRTUAL, net::kInterfaceEthernet},  // Hyper-V, TAP
      {IF_TYPE_L2_VLAN, net::kInterfaceEthernet},
      {117, net::kInterfaceEthernet},  // gigabitEthernet
      {IF_TYPE_IEEE80211, net::kInterfaceWireless},
      {IF_TYPE_SOFTWARE_LOOPBACK, net::kInterfaceLoopback},
      {IF_TYPE_PPP, IF_TYPE_PPP},
      {IF_TYPE_TUNNEL, IF_TYPE_TUNNEL},
  };
  for (const Case& c : cases) EXPECT_EQ(InterfaceTypeOf(c.ifType), c.reported) << "IfType " << c.ifType;
}

TEST(WindowsAdapters, TheKindOfAVirtualAdapterComesFromItsDescription) {
  EXPECT_EQ(VirtualKindOf("Hyper-V Virtual Ethernet Adapter"), "Hyper-V switch");
  EXPECT_EQ(VirtualKindOf("VirtualBox Host-Only Ethernet Adapter"), "VirtualBox");
  EXPECT_EQ(VirtualKindOf("VMware Virtual Ethernet Adapter for VMnet8"), "VMware");
  EXPECT_EQ(VirtualKindOf("TAP-Windows Adapter V9"), "VPN (TAP)");
  EXPECT_EQ(VirtualKindOf("Wintun Userspace Tunnel"), "VPN (Wintun)");
  // A description with no known virtual marker, such as a physical adapter's, gives an empty kind.
  EXPECT_EQ(VirtualKindOf("Intel(R) Ethernet Connection I219-LM"), "");
}

// Wine lists an unresolved neighbour as "stale" with a zero address, so the
// hardware address decides as much as the state.
TEST(WindowsAdapters, OnlyResolvedNeighboursWithAHardwareAddressAreKept) {
  struct Case {
    const char* name;
    int state;
    std::uint32_t length;
    std::uint8_t firstByte;
    bool resolved;
    bool reachable;
  };
  const Case cases[] = {
      {"reachable", NlnsReachable, 6, 0x02, true, true},
      {"permanent", NlnsPermanent, 6, 0x02, true, true},
      {"stale", NlnsStale, 6, 0x02, true, false},
      {"delay", NlnsDelay, 6, 0x02, true, false},
      {"incomplete", NlnsIncomplete, 6, 0x02, false, false},
      {"unreachable", NlnsUnreachable, 6, 0x02, false, false},
      {"stale with zeros (Wine's incomplete)", NlnsStale, 6, 0x00, false, false},
      {"reachable without an address", NlnsReachable, 0, 0x02, false, false},
  };
  // The six-byte address has firstByte at both ends and zeros between, so firstByte 0 makes an
  // all-zero address. Stale and delay rows count as resolved but not reachable. Only reachable and
  // permanent rows count as reachable, and only when they have a nonzero length and address.
  for (const Case& c : cases) {
    NeighbourRow row;
    row.state = c.state;
    row.entry.physicalAddressLength = c.length;
    row.entry.physicalAddress = {c.firstByte, 0, 0, 0, 0, c.firstByte};
    EXPECT_EQ(IsResolved(row), c.resolved) << c.name;
    EXPECT_EQ(IsReachable(row), c.reachable) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick::platform
