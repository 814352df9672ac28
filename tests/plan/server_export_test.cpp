/*
 * Checks the text that ExportPlan and ExportServerConfig write for dnsmasq, ISC dhcpd and Kea from
 * a list of PlanEntry devices. Where the whole layout matters the text is compared byte for byte,
 * and where one rule is being tested it is searched by substring. ExportPlan gives the per-device
 * part: dnsmasq option and host lines, dhcpd host blocks, or a Kea reservations array.
 * ExportServerConfig wraps the same hosts in a file for one ServerAdapter and declares the subnets
 * in network-address order. FindServerAdapter, IsConfigInterfaceName, HostNameOf and
 * ParseServerFormat decide what reaches those files and are tested here too.
 */
#include "plan/server_export.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick::plan {
namespace {

// Two devices behind one router, one on another subnet without a router; the
// names show each way a name is carried.
std::vector<PlanEntry> SamplePlan() {
  // The fields are MAC, address, mask, optional router and name. press1 is a valid DNS label, so
  // it becomes a host name. The pump's name has spaces, a comma and quotes, so it shows only as a
  // comment or as Kea user-context. The empty name shows nowhere.
  return {
      PlanEntry{{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x01}, {192, 168, 77, 50}, {255, 255, 255, 0}, net::Ipv4Address(192, 168, 77, 1), "press1"},
      PlanEntry{{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x02}, {192, 168, 77, 51}, {255, 255, 255, 0}, net::Ipv4Address(192, 168, 77, 1),
                "Pump 3, hall \"B\""},
      PlanEntry{{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x03}, {10, 4, 0, 9}, {255, 255, 0, 0}, std::nullopt, ""},
  };
}

TEST(ServerExport, DnsmasqHostLinesWithTaggedMaskAndRouter) {
  EXPECT_EQ(ExportPlan(SamplePlan(), ServerFormat::kDnsmasq),
            "# Tarnwick plan for dnsmasq: 3 device(s).\n"
            "dhcp-option=tag:tarnwick-192.168.77.0-24-via-192.168.77.1,option:netmask,255.255.255.0\n"
            "dhcp-option=tag:tarnwick-192.168.77.0-24-via-192.168.77.1,option:router,192.168.77.1\n"
            "dhcp-option=tag:tarnwick-10.4.0.0-16-no-router,option:netmask,255.255.0.0\n"
            "dhcp-option=tag:tarnwick-10.4.0.0-16-no-router,option:router\n"
            "dhcp-host=00:1b:1c:0a:00:01,set:tarnwick-192.168.77.0-24-via-192.168.77.1,192.168.77.50,press1\n"
            "# Pump 3, hall \"B\"\n"
            "dhcp-host=00:1b:1c:0a:00:02,set:tarnwick-192.168.77.0-24-via-192.168.77.1,192.168.77.51\n"
            "dhcp-host=00:1b:1c:0a:00:03,set:tarnwick-10.4.0.0-16-no-router,10.4.0.9\n");
}

// Two plans' files in one conf-dir: a tag stands for one mask and router
// whichever file it is in, never for a position in its file.
TEST(ServerExport, DnsmasqTagsNameTheSubnetAndRouterNotACount) {
  const PlanEntry hallA{{0x02, 0, 0, 0, 0, 1}, {192, 168, 77, 50}, {255, 255, 255, 0}, net::Ipv4Address(192, 168, 77, 1), ""};
  // hallB is in the same /24 as hallA but has a different router, so its tag must differ even
  // though each file holds one device.
  const PlanEntry hallB{{0x02, 0, 0, 0, 0, 2}, {192, 168, 77, 60}, {255, 255, 255, 0}, net::Ipv4Address(192, 168, 77, 254), ""};
  const std::string a = ExportPlan(std::vector{hallA}, ServerFormat::kDnsmasq);
  const std::string b = ExportPlan(std::vector{hallB}, ServerFormat::kDnsmasq);
  EXPECT_NE(a.find("set:tarnwick-192.168.77.0-24-via-192.168.77.1,"), std::string::npos) << a;
  EXPECT_NE(b.find("set:tarnwick-192.168.77.0-24-via-192.168.77.254,"), std::string::npos) << b;
  // The same device written alone or after others carries the same tag.
  const std::string both = ExportPlan(std::vector{hallB, hallA}, ServerFormat::kDnsmasq);
  // hallA comes second here yet keeps the tag it had alone; a tag built from a counter would have
  // changed with its position.
  EXPECT_NE(both.find("dhcp-host=02:00:00:00:00:01,set:tarnwick-192.168.77.0-24-via-192.168.77.1,"),
            std::string::npos)
      << both;
}

const ServerAdapter kBridge{"br0", {192, 168, 77, 1}, {255, 255, 255, 0}};

// A server hands out addresses only: where a device takes its address at
// start-up is set on the device itself and has no place in these files.
TEST(ServerExport, TheAddressSourceIsLeftOutOfEveryFormat) {
  std::vector<PlanEntry> withSources = SamplePlan();
  // Only the source field differs, so every output must match the untouched plan byte for byte,
  // fragment and full config alike, in all three formats.
  withSources[0].source = enip::AddressMethod::kStatic;
  withSources[2].source = enip::AddressMethod::kBootp;
  for (const ServerFormat format : {ServerFormat::kDnsmasq, ServerFormat::kIscDhcpd, ServerFormat::kKea}) {
    EXPECT_EQ(ExportPlan(withSources, format), ExportPlan(SamplePlan(), format));
    EXPECT_EQ(ExportServerConfig(withSources, format, kBridge), ExportServerConfig(SamplePlan(), format, kBridge));
  }
}

TEST(ServerConfig, DnsmasqServesEachSubnetStaticallyOnTheAdapterWithInfiniteLeases) {
  EXPECT_EQ(ExportServerConfig(SamplePlan(), ServerFormat::kDnsmasq, kBridge),
            "# Tarnwick plan for dnsmasq on br0: 3 device(s), infinite leases.\n"
            "# Start: dnsmasq --conf-file=THIS-FILE (or put it in a conf-dir with other plans).\n"
            "interface=br0\n"
            "bind-interfaces\n"
            "dhcp-range=10.4.0.0,static,255.255.0.0,infinite\n"
            "shared-network=br0,10.4.0.0\n"
            "dhcp-range=192.168.77.0,static,255.255.255.0,infinite\n"
            "dhcp-option=tag:tarnwick-192.168.77.0-24-via-192.168.77.1,option:netmask,255.255.255.0\n"
            "dhcp-option=tag:tarnwick-192.168.77.0-24-via-192.168.77.1,option:router,192.168.77.1\n"
            "dhcp-option=tag:tarnwick-10.4.0.0-16-no-router,option:netmask,255.255.0.0\n"
            "dhcp-option=tag:tarnwick-10.4.0.0-16-no-router,option:router\n"
            "dhcp-host=00:1b:1c:0a:00:01,set:tarnwick-192.168.77.0-24-via-192.168.77.1,192.168.77.50,press1,infinite\n"
            "# Pump 3, hall \"B\"\n"
            "dhcp-host=00:1b:1c:0a:00:02,set:tarnwick-192.168.77.0-24-via-192.168.77.1,192.168.77.51,infinite\n"
            "dhcp-host=00:1b:1c:0a:00:03,set:tarnwick-10.4.0.0-16-no-router,10.4.0.9,infinite\n");
}

// dnsmasq reads these dhcp-host fields as its own words or a lease time
// ("ignore" would make it never answer the device), but not when quoted; a
// name that only looks close needs no quotes.
TEST(ServerExport, DnsmasqQuotesANameItWouldReadAsAKeywordOrALeaseTime) {
  // Builds one device with no router and the given name, and returns both its fragment and its
  // full dnsmasq config so each name is checked in both.
  const auto exports = [](const std::string& name) {
    PlanEntry entry{{0x02, 0, 0, 0, 0, 1}, {192, 168, 77, 50}, {255, 255, 255, 0}, std::nullopt, name};
    return std::make_pair(ExportPlan(std::vector{entry}, ServerFormat::kDnsmasq),
                          ExportServerConfig(std::vector{entry}, ServerFormat::kDnsmasq, kBridge));
  };
  // This is everything up to the name field, so the finds below show exactly whether the name is
  // quoted.
  const std::string host = "dhcp-host=02:00:00:00:00:01,set:tarnwick-192.168.77.0-24-no-router,192.168.77.50,";
  // These are quoted: the two keywords in any letter case, a bare number, and a number followed by
  // one unit letter (h, w, s, M or d).
  for (const std::string& name : std::vector<std::string>{"ignore", "infinite", "IGNORE", "Infinite", "3600", "12h",
                                                          "1w", "90s", "5M", "2d", "0"}) {
    SCOPED_TRACE(name);
    const auto [fragment, config] = exports(name);
    EXPECT_NE(fragment.find(host + "\"" + name + "\"\n"), std::string::npos) << fragment;
    // In the full config the lease field follows the name, so the closing quote comes before
    // ,infinite.
    EXPECT_NE(config.find(host + "\"" + name + "\",infinite\n"), std::string::npos) << config;
  }
  // These stay unquoted: a keyword with one letter more, a unit letter with no number, a letter
  // before the number, a letter after the unit, a number behind a prefix, and a word that only
  // begins like infinite.
  for (const std::string& name : std::vector<std::string>{"ignored", "h", "s1", "12ha", "plc-3600", "infinity"}) {
    SCOPED_TRACE(name);
    const auto [fragment, config] = exports(name);
    EXPECT_NE(fragment.find(host + name + "\n"), std::string::npos) << fragment;
    EXPECT_NE(config.find(host + name + ",infinite\n"), std::string::npos) << config;
  }
}

TEST(ServerConfig, IscDhcpdDeclaresEverySubnetOnOneSharedNetwork) {
  const std::string config = ExportServerConfig(SamplePlan(), ServerFormat::kIscDhcpd, kBridge);
  // The global statements come first. 4294967295 is the largest unsigned 32-bit value, which the
  // DHCP lease-time field treats as infinite, and allow bootp lets dhcpd answer BOOTP requests
  // too. Every plan subnet then gets an empty declaration, in network-address order, inside one
  // shared-network named after the adapter.
  const std::string head =
      "# Tarnwick plan for ISC dhcpd on br0: 3 device(s), infinite leases.\n"
      "# Start: dhcpd -4 -cf THIS-FILE br0\n"
      "authoritative;\n"
      "ddns-update-style none;\n"
      "allow bootp;\n"
      "default-lease-time 4294967295;\n"
      "max-lease-time 4294967295;\n"
      "min-lease-time 4294967295;\n"
      "shared-network \"tarnwick-br0\" {\n"
      "  subnet 10.4.0.0 netmask 255.255.0.0 {\n  }\n"
      "  subnet 192.168.77.0 netmask 255.255.255.0 {\n  }\n"
      "}\n";
  EXPECT_EQ(config.substr(0, head.size()), head);
  // The hosts are the fragment's.
  const std::string fragment = ExportPlan(SamplePlan(), ServerFormat::kIscDhcpd);
  // After that head comes the fragment without its first line, the device-count comment, so the
  // host blocks match the fragment's byte for byte.
  EXPECT_EQ(config.substr(head.size()), fragment.substr(fragment.find('\n') + 1));

  // An adapter outside the plan's subnets is declared too: dhcpd listens only there.
  const ServerAdapter elsewhere{"eth1", {172, 16, 5, 2}, {255, 255, 254, 0}};
  EXPECT_NE(ExportServerConfig(SamplePlan(), ServerFormat::kIscDhcpd, elsewhere)
                .find("  subnet 172.16.4.0 netmask 255.255.254.0 {\n  }\n"),
            std::string::npos);
}

TEST(ServerConfig, KeaIsAWholeDhcp4ObjectWithTheBootpHookAndMaximalLifetimes) {
  EXPECT_EQ(ExportServerConfig(SamplePlan(), ServerFormat::kKea, kBridge),
            "// Tarnwick plan for Kea on br0: 3 device(s), infinite leases.\n"
            "// Start: kea-dhcp4 -c THIS-FILE\n"
            "{\n"
            "\"Dhcp4\": {\n"
            "  \"interfaces-config\": { \"interfaces\": [ \"br0\" ] },\n"
            "  \"lease-database\": { \"type\": \"memfile\", \"persist\": true, \"lfc-interval\": 3600 },\n"
            "  // BOOTP devices are answered only with Kea's BOOTP hook. Where Kea's hooks lie\n"
            "  // elsewhere on this server, change the path (dpkg -L kea-common | grep bootp).\n"
            "  \"hooks-libraries\": [ { \"library\": \"" + std::string(kKeaBootpHookPath) + "\" } ],\n"
            "  \"valid-lifetime\": 4294967295,\n"
            "  \"min-valid-lifetime\": 4294967295,\n"
            "  \"max-valid-lifetime\": 4294967295,\n"
            "  \"shared-networks\": [ {\n"
            "    \"name\": \"tarnwick-br0\",\n"
            "    \"interface\": \"br0\",\n"
            "    \"subnet4\": [\n"
            "      {\n"
            "        \"id\": 1,\n"
            "        \"subnet\": \"10.4.0.0/16\",\n"
            "        \"reservations\": [\n"
            "          {\n"
            "            \"hw-address\": \"00:1b:1c:0a:00:03\",\n"
            "            \"ip-address\": \"10.4.0.9\",\n"
            "            \"option-data\": [\n"
            "              { \"name\": \"subnet-mask\", \"data\": \"255.255.0.0\" }\n"
            "            ]\n"
            "          }\n"
            "        ]\n"
            "      },\n"
            "      {\n"
            "        \"id\": 2,\n"
            "        \"subnet\": \"192.168.77.0/24\",\n"
            "        \"reservations\": [\n"
            "          {\n"
            "            \"hw-address\": \"00:1b:1c:0a:00:01\",\n"
            "            \"ip-address\": \"192.168.77.50\",\n"
            "            \"hostname\": \"press1\",\n"
            "            \"option-data\": [\n"
            "              { \"name\": \"subnet-mask\", \"data\": \"255.255.255.0\" },\n"
            "              { \"name\": \"routers\", \"data\": \"192.168.77.1\" }\n"
            "            ],\n"
            "            \"user-context\": { \"name\": \"press1\" }\n"
            "          },\n"
            "          {\n"
            "            \"hw-address\": \"00:1b:1c:0a:00:02\",\n"
            "            \"ip-address\": \"192.168.77.51\",\n"
            "            \"option-data\": [\n"
            "              { \"name\": \"subnet-mask\", \"data\": \"255.255.255.0\" },\n"
            "              { \"name\": \"routers\", \"data\": \"192.168.77.1\" }\n"
            "            ],\n"
            "            \"user-context\": { \"name\": \"Pump 3, hall \\\"B\\\"\" }\n"
            "          }\n"
            "        ]\n"
            "      }\n"
            "    ]\n"
            "  } ]\n"
            "}\n"
            "}\n");
}

// No overlapping declarations: a subnet inside a wider one of the plan is
// served within it, and its devices keep their own mask.
TEST(ServerConfig, SubnetInsideAWiderOneIsServedWithinIt) {
  const std::vector<PlanEntry> nested{
      PlanEntry{{0x02, 0, 0, 0, 0, 1}, {10, 1, 2, 3}, {255, 255, 0, 0}, net::Ipv4Address(10, 1, 0, 1), ""},
      PlanEntry{{0x02, 0, 0, 0, 0, 2}, {10, 9, 0, 5}, {255, 0, 0, 0}, std::nullopt, ""},
      PlanEntry{{0x02, 0, 0, 0, 0, 3}, {10, 1, 2, 4}, {255, 255, 255, 0}, std::nullopt, ""},
  };
  const ServerAdapter adapter{"eth1", {10, 0, 0, 1}, {255, 0, 0, 0}};
  const std::string dhcpd = ExportServerConfig(nested, ServerFormat::kIscDhcpd, adapter);
  EXPECT_NE(dhcpd.find("shared-network \"tarnwick-eth1\" {\n  subnet 10.0.0.0 netmask 255.0.0.0 {\n  }\n}\n"),
            std::string::npos)
      << dhcpd;
  // The first device keeps its /16 mask as a host option even though it is served within the /8.
  EXPECT_NE(dhcpd.find("fixed-address 10.1.2.3;\n  option subnet-mask 255.255.0.0;"), std::string::npos) << dhcpd;
  const std::string kea = ExportServerConfig(nested, ServerFormat::kKea, adapter);
  EXPECT_NE(kea.find("\"subnet\": \"10.0.0.0/8\""), std::string::npos) << kea;
  // Kea gets no 10.1 subnet of its own, and dnsmasq below gets no dhcp-range for it either.
  EXPECT_EQ(kea.find("\"subnet\": \"10.1."), std::string::npos) << kea;
  const std::string dnsmasq = ExportServerConfig(nested, ServerFormat::kDnsmasq, adapter);
  EXPECT_NE(dnsmasq.find("dhcp-range=10.0.0.0,static,255.0.0.0,infinite\n"), std::string::npos) << dnsmasq;
  EXPECT_EQ(dnsmasq.find("dhcp-range=10.1."), std::string::npos) << dnsmasq;
  EXPECT_NE(dnsmasq.find("tag:tarnwick-10.1.2.0-24-no-router,option:netmask,255.255.255.0\n"), std::string::npos)
      << dnsmasq;
}

// An interface this computer lacks (or that has no IPv4 address here): every
// subnet of the plan is declared on it, no own subnet is made up, and the
// file says so.
TEST(ServerConfig, AnInterfaceOfAnotherComputerIsServedWithThePlansSubnets) {
  // Built from a name only, so it has no local address or mask, just like FindServerAdapter's
  // result for an interface it cannot find.
  const ServerAdapter elsewhere("eth0.10");
  const std::string note = "eth0.10 has no IPv4 address on the computer that wrote this file (or is not there):";
  const std::string dnsmasq = ExportServerConfig(SamplePlan(), ServerFormat::kDnsmasq, elsewhere);
  // With no subnet of its own, the adapter gets a dnsmasq shared-network line for every plan
  // subnet, whereas br0 needed one only for 10.4.0.0.
  EXPECT_NE(dnsmasq.find("# " + note + " every subnet is declared shared on it.\n"), std::string::npos) << dnsmasq;
  EXPECT_NE(dnsmasq.find("shared-network=eth0.10,10.4.0.0\n"), std::string::npos) << dnsmasq;
  EXPECT_NE(dnsmasq.find("shared-network=eth0.10,192.168.77.0\n"), std::string::npos) << dnsmasq;
  const std::string dhcpd = ExportServerConfig(SamplePlan(), ServerFormat::kIscDhcpd, elsewhere);
  EXPECT_NE(dhcpd.find("# " + note + " dhcpd listens there only when its address lies in one of the subnets below.\n"),
            std::string::npos)
      << dhcpd;
  // dhcpd declares the plan's two subnets and nothing else; after the shared note, each format
  // states its own consequence.
  EXPECT_NE(dhcpd.find("shared-network \"tarnwick-eth0.10\" {\n"
                       "  subnet 10.4.0.0 netmask 255.255.0.0 {\n  }\n"
                       "  subnet 192.168.77.0 netmask 255.255.255.0 {\n  }\n}\n"),
            std::string::npos)
      << dhcpd;
  const std::string kea = ExportServerConfig(SamplePlan(), ServerFormat::kKea, elsewhere);
  // Kea's note is a // comment placed just before the opening brace.
  EXPECT_NE(kea.find("// " + note + " Kea serves the subnets below on it.\n{\n"), std::string::npos) << kea;
  // The note is only for an unknown interface.
  EXPECT_EQ(ExportServerConfig(SamplePlan(), ServerFormat::kKea, kBridge).find("has no IPv4 address"),
            std::string::npos);
}

TEST(ServerConfig, FindServerAdapterTakesTheAddressAndMaskOfTheInterfaceHere) {
  net::AdapterInfo bridge;
  bridge.interfaceIndex = 7;
  bridge.friendlyName = "br0";
  bridge.firstUnicast = net::Ipv4Address(192, 168, 77, 1);
  net::AdapterInfo bare;
  bare.interfaceIndex = 8;
  bare.friendlyName = "eth2";  // no IPv4 address
  const std::vector<net::AdapterInfo> adapters{bridge, bare};
  const std::vector<net::AddressRow> table{{7, {10, 0, 0, 1}, {255, 0, 0, 0}},
                                           {7, {192, 168, 77, 1}, {255, 255, 255, 0}},
                                           {7, {172, 16, 0, 1}, {255, 255, 0, 0}}};
  const ServerAdapter found = FindServerAdapter("br0", adapters, table);
  ASSERT_TRUE(found.local.has_value());
  EXPECT_EQ(found.local->address, net::Ipv4Address(192, 168, 77, 1));
  EXPECT_EQ(found.local->mask, net::Ipv4Address(255, 255, 255, 0)) << "the row of its own address";
  // eth2 exists but has no first unicast, and br9 does not exist. Both give no local part, and the
  // name that was asked for is still kept.
  EXPECT_FALSE(FindServerAdapter("eth2", adapters, table).local.has_value());
  EXPECT_FALSE(FindServerAdapter("br9", adapters, table).local.has_value());
  EXPECT_EQ(FindServerAdapter("br9", adapters, table).interfaceName, "br9");
}

TEST(ServerConfig, InterfaceNamesThatGoIntoTheFilesAsTheyAre) {
  for (const char* name : {"br0", "eth0.10", "enp0s31f6", "wlan0@x", "veth_a-1", "eth0:1"}) {
    EXPECT_TRUE(IsConfigInterfaceName(name)) << name;
  }
  // These are refused: the empty name, a name with spaces, a 65-character name, a braced name, and
  // any name with a quote, comma, #, newline, backslash or semicolon. The outputs above use these
  // characters to quote strings, separate fields, start comments and end lines or statements.
  for (const std::string& name : std::vector<std::string>{"", "Local Area Connection", "a\"b", "a,b", "a#b", "a\nb", "a\\b", "a;b",
                                 "{4D36E972-E325}", std::string(65, 'e')}) {
    EXPECT_FALSE(IsConfigInterfaceName(name)) << name;
  }
}

TEST(ServerExport, IscDhcpdHostDeclarations) {
  // Each host block is named tarnwick- plus the MAC's twelve hex digits, so 00:1b:1c:0a:00:01
  // becomes tarnwick-001b1c0a0001. Any non-empty name, host name or not, gets a comment above the
  // block, but only press1 also gets the host-name option. The third device has no router, so it
  // has no routers line.
  EXPECT_EQ(ExportPlan(SamplePlan(), ServerFormat::kIscDhcpd),
            "# Tarnwick plan for ISC dhcpd: 3 device(s).\n"
            "# press1\n"
            "host tarnwick-001b1c0a0001 {\n"
            "  hardware ethernet 00:1b:1c:0a:00:01;\n"
            "  fixed-address 192.168.77.50;\n"
            "  option subnet-mask 255.255.255.0;\n"
            "  option routers 192.168.77.1;\n"
            "  option host-name \"press1\";\n"
            "}\n"
            "# Pump 3, hall \"B\"\n"
            "host tarnwick-001b1c0a0002 {\n"
            "  hardware ethernet 00:1b:1c:0a:00:02;\n"
            "  fixed-address 192.168.77.51;\n"
            "  option subnet-mask 255.255.255.0;\n"
            "  option routers 192.168.77.1;\n"
            "}\n"
            "host tarnwick-001b1c0a0003 {\n"
            "  hardware ethernet 00:1b:1c:0a:00:03;\n"
            "  fixed-address 10.4.0.9;\n"
            "  option subnet-mask 255.255.0.0;\n"
            "}\n");
}

TEST(ServerExport, KeaReservationsArray) {
  // The fragment is a bare JSON array of reservations in plan order, not grouped by subnet and
  // with no header comment. The quotes in the pump's name are escaped with backslashes.
  EXPECT_EQ(ExportPlan(SamplePlan(), ServerFormat::kKea),
            "[\n"
            "  {\n"
            "    \"hw-address\": \"00:1b:1c:0a:00:01\",\n"
            "    \"ip-address\": \"192.168.77.50\",\n"
            "    \"hostname\": \"press1\",\n"
            "    \"option-data\": [\n"
            "      { \"name\": \"subnet-mask\", \"data\": \"255.255.255.0\" },\n"
            "      { \"name\": \"routers\", \"data\": \"192.168.77.1\" }\n"
            "    ],\n"
            "    \"user-context\": { \"name\": \"press1\" }\n"
            "  },\n"
            "  {\n"
            "    \"hw-address\": \"00:1b:1c:0a:00:02\",\n"
            "    \"ip-address\": \"192.168.77.51\",\n"
            "    \"option-data\": [\n"
            "      { \"name\": \"subnet-mask\", \"data\": \"255.255.255.0\" },\n"
            "      { \"name\": \"routers\", \"data\": \"192.168.77.1\" }\n"
            "    ],\n"
            "    \"user-context\": { \"name\": \"Pump 3, hall \\\"B\\\"\" }\n"
            "  },\n"
            "  {\n"
            "    \"hw-address\": \"00:1b:1c:0a:00:03\",\n"
            "    \"ip-address\": \"10.4.0.9\",\n"
            "    \"option-data\": [\n"
            "      { \"name\": \"subnet-mask\", \"data\": \"255.255.0.0\" }\n"
            "    ]\n"
            "  }\n"
            "]\n");
}

// Two devices with DNS servers and a domain name, one with only a domain and
// one with neither: each carries its own, and dnsmasq names its tags after
// them as after the router, so that two files share a tag only for the same values.
std::vector<PlanEntry> NameServicePlan() {
  std::vector<PlanEntry> plan{
      PlanEntry{{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x01}, {192, 168, 77, 50}, {255, 255, 255, 0}, net::Ipv4Address(192, 168, 77, 1), "press1"},
      PlanEntry{{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x02}, {192, 168, 77, 51}, {255, 255, 255, 0}, net::Ipv4Address(192, 168, 77, 1), ""},
      PlanEntry{{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x03}, {192, 168, 77, 52}, {255, 255, 255, 0}, std::nullopt, ""},
      PlanEntry{{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x04}, {192, 168, 77, 53}, {255, 255, 255, 0}, std::nullopt, ""},
  };
  // The two DNS servers are listed in this order, and both the tags and the option data below keep
  // it.
  plan[0].dns = {{192, 168, 77, 2}, {10, 0, 0, 53}};
  plan[0].domain = "plant.example";
  plan[1].dns = {{192, 168, 77, 2}, {10, 0, 0, 53}};
  plan[1].domain = "plant.example";
  plan[2].domain = "hall-b.plant.example";
  return plan;
}

TEST(ServerExport, EachServerCarriesTheDnsServersAndDomainNamePerDevice) {
  // DNS tags join the server addresses with hyphens, and domain tags carry the domain as written.
  // Devices 1 and 2 share all three tags, so each of those option lines appears once. Option lines
  // follow first use, with subnet before DNS before domain, and each host line sets its tags in
  // that same order.
  EXPECT_EQ(ExportPlan(NameServicePlan(), ServerFormat::kDnsmasq),
            "# Tarnwick plan for dnsmasq: 4 device(s).\n"
            "dhcp-option=tag:tarnwick-192.168.77.0-24-via-192.168.77.1,option:netmask,255.255.255.0\n"
            "dhcp-option=tag:tarnwick-192.168.77.0-24-via-192.168.77.1,option:router,192.168.77.1\n"
            "dhcp-option=tag:tarnwick-dns-192.168.77.2-10.0.0.53,option:dns-server,192.168.77.2,10.0.0.53\n"
            "dhcp-option=tag:tarnwick-domain-plant.example,option:domain-name,plant.example\n"
            "dhcp-option=tag:tarnwick-192.168.77.0-24-no-router,option:netmask,255.255.255.0\n"
            "dhcp-option=tag:tarnwick-192.168.77.0-24-no-router,option:router\n"
            "dhcp-option=tag:tarnwick-domain-hall-b.plant.example,option:domain-name,hall-b.plant.example\n"
            "dhcp-host=00:1b:1c:0a:00:01,set:tarnwick-192.168.77.0-24-via-192.168.77.1,"
            "set:tarnwick-dns-192.168.77.2-10.0.0.53,set:tarnwick-domain-plant.example,192.168.77.50,press1\n"
            "dhcp-host=00:1b:1c:0a:00:02,set:tarnwick-192.168.77.0-24-via-192.168.77.1,"
            "set:tarnwick-dns-192.168.77.2-10.0.0.53,set:tarnwick-domain-plant.example,192.168.77.51\n"
            "dhcp-host=00:1b:1c:0a:00:03,set:tarnwick-192.168.77.0-24-no-router,"
            "set:tarnwick-domain-hall-b.plant.example,192.168.77.52\n"
            "dhcp-host=00:1b:1c:0a:00:04,set:tarnwick-192.168.77.0-24-no-router,192.168.77.53\n");

  const std::string dhcpd = ExportPlan(NameServicePlan(), ServerFormat::kIscDhcpd);
  // dhcpd lists the servers separated by commas and quotes the domain, both placed between routers
  // and host-name.
  EXPECT_NE(dhcpd.find("  fixed-address 192.168.77.50;\n"
                       "  option subnet-mask 255.255.255.0;\n"
                       "  option routers 192.168.77.1;\n"
                       "  option domain-name-servers 192.168.77.2, 10.0.0.53;\n"
                       "  option domain-name \"plant.example\";\n"
                       "  option host-name \"press1\";\n}\n"),
            std::string::npos)
      << dhcpd;
  EXPECT_NE(dhcpd.find("  fixed-address 192.168.77.52;\n"
                       "  option subnet-mask 255.255.255.0;\n"
                       "  option domain-name \"hall-b.plant.example\";\n}\n"),
            std::string::npos)
      << dhcpd;
  // The device with neither DNS servers nor a domain ends right after its mask.
  EXPECT_NE(dhcpd.find("  fixed-address 192.168.77.53;\n  option subnet-mask 255.255.255.0;\n}\n"), std::string::npos)
      << dhcpd;

  const std::string kea = ExportPlan(NameServicePlan(), ServerFormat::kKea);
  // Kea carries the servers as one string joined by a comma and a space.
  EXPECT_NE(kea.find("      { \"name\": \"routers\", \"data\": \"192.168.77.1\" },\n"
                     "      { \"name\": \"domain-name-servers\", \"data\": \"192.168.77.2, 10.0.0.53\" },\n"
                     "      { \"name\": \"domain-name\", \"data\": \"plant.example\" }\n"
                     "    ],\n"),
            std::string::npos)
      << kea;
  EXPECT_NE(kea.find("      { \"name\": \"subnet-mask\", \"data\": \"255.255.255.0\" },\n"
                     "      { \"name\": \"domain-name\", \"data\": \"hall-b.plant.example\" }\n"),
            std::string::npos)
      << kea;
  // A plan without them exports as it always did.
  EXPECT_EQ(ExportPlan(SamplePlan(), ServerFormat::kKea).find("domain-name"), std::string::npos);
}

TEST(ServerExport, EmptyPlanIsStillAValidFragment) {
  // With no devices, dnsmasq and dhcpd still get their count comment. Kea's fragment has no
  // comment, so it is just an empty array.
  EXPECT_EQ(ExportPlan({}, ServerFormat::kDnsmasq), "# Tarnwick plan for dnsmasq: 0 device(s).\n");
  EXPECT_EQ(ExportPlan({}, ServerFormat::kIscDhcpd), "# Tarnwick plan for ISC dhcpd: 0 device(s).\n");
  EXPECT_EQ(ExportPlan({}, ServerFormat::kKea), "[]\n");
}

TEST(ServerExport, HostNameOnlyForASingleDnsLabel) {
  // A default entry with only the name set, so the name alone decides the result.
  const auto named = [](std::string name) {
    PlanEntry entry;
    entry.name = std::move(name);
    return HostNameOf(entry);
  };
  // These are accepted: letters, digits and inner hyphens, from one character up to 63.
  for (const std::string& name : std::vector<std::string>{"press1", "PLC-7", "a", std::string(63, 'x')}) EXPECT_EQ(named(name), name);
  // These are refused: empty, a leading or trailing hyphen, a space, a dot (two labels), a
  // non-ASCII letter, an underscore, a comma, and 64 characters, one past the longest accepted.
  for (const std::string& name : std::vector<std::string>{"", "-lead", "trail-", "two words", "plc.hall-b", "Förderband", "a_b", "x,y",
                                 std::string(64, 'x')}) {
    EXPECT_EQ(named(name), std::nullopt) << name;
  }
}

// A comment is read by a person in a terminal or an editor; a name that
// came in by another way than the plan reader still shows, escaped.
TEST(ServerExport, CommentsCarryNoControlCharacters) {
  // The literal is split after \xC2\x9B because a hex escape takes every hex digit that follows,
  // so \x9B1m would swallow the 1.
  const std::vector<PlanEntry> plan{PlanEntry{{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x01}, {192, 168, 77, 50},
                                              {255, 255, 255, 0}, std::nullopt,
                                              "Pump\x1b[2J \xC2\x9B" "1m \xE2\x80\xAEtxt\nnext"}};
  // Kea is left out because its fragment has no comment lines.
  for (const ServerFormat format : {ServerFormat::kDnsmasq, ServerFormat::kIscDhcpd}) {
    const std::string text = ExportPlan(plan, format);
    EXPECT_NE(text.find("# Pump\\x1b[2J \\u009b1m \\u202etxt\\x0anext\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  }
}

TEST(ServerExport, FormatNames) {
  EXPECT_EQ(ParseServerFormat("dnsmasq"), ServerFormat::kDnsmasq);
  EXPECT_EQ(ParseServerFormat("isc-dhcpd"), ServerFormat::kIscDhcpd);
  EXPECT_EQ(ParseServerFormat("kea"), ServerFormat::kKea);
  // Names must match exactly, so a capital letter or the bare program name dhcpd gives nullopt.
  EXPECT_EQ(ParseServerFormat("Kea"), std::nullopt);
  EXPECT_EQ(ParseServerFormat("dhcpd"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::plan
