/*
 * Checks that ExportPlan turns one three-entry plan into dnsmasq lines, ISC dhcpd host blocks or a
 * Kea reservations array. The checks compare the whole text, so order, spacing and quoting are
 * fixed. Further tests cover an empty plan, the rule that HostNameOf applies to names, the
 * escaping of names written into comments, and the exact words ParseServerFormat accepts. Each
 * format carries an entry's name as a host name only when HostNameOf accepts it. Other non-empty
 * names travel as a comment, or in Kea as user context.
 */
#include "bootp/server_export.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick::bootp {
namespace {

// Two devices behind one router, one on another subnet without a router; the
// names show each way a name is carried.
std::vector<PlanEntry> SamplePlan() {
  // The first name is a valid host name. The second has spaces, a comma and quotes, so it is kept
  // only as a comment or user context. The third has no router and an empty name, so it gets
  // neither.
  return {
      PlanEntry{{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x01}, {192, 168, 77, 50}, {255, 255, 255, 0}, Ipv4Address(192, 168, 77, 1), "press1"},
      PlanEntry{{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x02}, {192, 168, 77, 51}, {255, 255, 255, 0}, Ipv4Address(192, 168, 77, 1),
                "Pump 3, hall \"B\""},
      PlanEntry{{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x03}, {10, 4, 0, 9}, {255, 255, 0, 0}, std::nullopt, ""},
  };
}

TEST(ServerExport, DnsmasqHostLinesWithTaggedMaskAndRouter) {
  EXPECT_EQ(ExportPlan(SamplePlan(), ServerFormat::kDnsmasq),
            "# Tarnwick plan for dnsmasq: 3 device(s).\n"
            "dhcp-option=tag:tarnwick-1,option:netmask,255.255.255.0\n"
            "dhcp-option=tag:tarnwick-1,option:router,192.168.77.1\n"
            "dhcp-option=tag:tarnwick-2,option:netmask,255.255.0.0\n"
            "dhcp-option=tag:tarnwick-2,option:router\n"
            "dhcp-host=00:1b:1c:0a:00:01,set:tarnwick-1,192.168.77.50,press1\n"
            "# Pump 3, hall \"B\"\n"
            "dhcp-host=00:1b:1c:0a:00:02,set:tarnwick-1,192.168.77.51\n"
            "dhcp-host=00:1b:1c:0a:00:03,set:tarnwick-2,10.4.0.9\n");
}

TEST(ServerExport, IscDhcpdHostDeclarations) {
  // The host name is "tarnwick-" plus the MAC's hex digits without colons. Every non-empty name
  // gets a comment, "option routers" appears only with a gateway, and "option host-name" appears
  // only for a valid label.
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
  // Items are separated by commas with none after the last. "hostname" appears only for a valid
  // label, while "user-context" holds any non-empty name with its quotes JSON-escaped. Without a
  // gateway, the routers item is left out.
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

TEST(ServerExport, EmptyPlanIsStillAValidFragment) {
  // With no entries, dnsmasq and ISC dhcpd output only the count header, and Kea outputs an empty
  // array.
  EXPECT_EQ(ExportPlan({}, ServerFormat::kDnsmasq), "# Tarnwick plan for dnsmasq: 0 device(s).\n");
  EXPECT_EQ(ExportPlan({}, ServerFormat::kIscDhcpd), "# Tarnwick plan for ISC dhcpd: 0 device(s).\n");
  EXPECT_EQ(ExportPlan({}, ServerFormat::kKea), "[]\n");
}

TEST(ServerExport, HostNameOnlyForASingleDnsLabel) {
  const auto named = [](std::string name) {
    PlanEntry entry;
    entry.name = std::move(name);
    return HostNameOf(entry);
  };
  // 63 characters pass and 64 fail. Letters, digits and inner hyphens are accepted. Empty names,
  // hyphens at either end, dots, spaces, underscores, commas and non-ASCII text are all rejected.
  for (const std::string& name : std::vector<std::string>{"press1", "PLC-7", "a", std::string(63, 'x')}) EXPECT_EQ(named(name), name);
  for (const std::string& name : std::vector<std::string>{"", "-lead", "trail-", "two words", "plc.hall-b", "Förderband", "a_b", "x,y",
                                 std::string(64, 'x')}) {
    EXPECT_EQ(named(name), std::nullopt) << name;
  }
}

// A comment is read by a person in a terminal or an editor; a name that
// came in by another way than the plan reader still shows, escaped.
TEST(ServerExport, CommentsCarryNoControlCharacters) {
  const std::vector<PlanEntry> plan{PlanEntry{{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x01}, {192, 168, 77, 50},
                                              {255, 255, 255, 0}, std::nullopt,
                                              "Pump\x1b[2J \xC2\x9B" "1m \xE2\x80\xAEtxt\nnext"}};
  // Kea is left out here; its names go through JSON escaping, as the Kea test shows.
  for (const ServerFormat format : {ServerFormat::kDnsmasq, ServerFormat::kIscDhcpd}) {
    const std::string text = ExportPlan(plan, format);
    EXPECT_NE(text.find("# Pump\\x1b[2J \\u009b1m \\u202etxt\\x0anext\n"), std::string::npos) << text;
    // No raw escape byte is left anywhere in the output.
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  }
}

TEST(ServerExport, FormatNames) {
  EXPECT_EQ(ParseServerFormat("dnsmasq"), ServerFormat::kDnsmasq);
  EXPECT_EQ(ParseServerFormat("isc-dhcpd"), ServerFormat::kIscDhcpd);
  EXPECT_EQ(ParseServerFormat("kea"), ServerFormat::kKea);
  // Format names are matched exactly: letter case counts, and "dhcpd" alone is not accepted.
  EXPECT_EQ(ParseServerFormat("Kea"), std::nullopt);
  EXPECT_EQ(ParseServerFormat("dhcpd"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::bootp
