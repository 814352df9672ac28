/*
 * Tests the reading and writing of a device plan, a delimited text with the header
 * mac,ip,mask,gateway,name and optional source, dns and domain columns after it, one device per
 * row. PlanReads gives ReadPlan texts it must accept and compares the entries in file order.
 * PlanFaults gives it texts it must refuse and checks the plan line it names, the whole reason,
 * and that no entries come back. Further tests cover Windows-1252 recoding, the MAC, mask, DNS and
 * domain helpers, the operator sentences from FindWrongNameService, and round trips where
 * WritePlan's output must read back to the same entries.
 */
#include "plan/plan.h"
#include "plan/name_service.h"
#include "plan/text_encoding.h"
#include "net/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::plan {
namespace {

// Leaves dns and domain at their defaults. Name defaults to empty and source to none, which is
// what ReadPlan must yield when those fields are empty or the row ends before them.
PlanEntry Entry(wire::MacAddress mac, net::Ipv4Address ip, net::Ipv4Address mask, std::optional<net::Ipv4Address> gateway,
                std::string name = {}, std::optional<enip::AddressMethod> source = std::nullopt) {
  return PlanEntry{mac, ip, mask, gateway, std::move(name), source};
}

// Takes the entry by value and returns it, so it can wrap an Entry(...) call inside an initializer
// list. It sets only the two fields Entry leaves out.
PlanEntry WithNameService(PlanEntry entry, std::vector<net::Ipv4Address> dns, std::string domain) {
  entry.dns = std::move(dns);
  entry.domain = std::move(domain);
  return entry;
}

// Labels of 63, 63, 63 and 61 characters: the longest DNS name.
const std::string k253CharacterDomain =
    std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(61, 'd');

using enip::AddressMethod;

// The texts spell these MACs in several forms (colons, hyphens, bare hex, dotted groups of four,
// upper case), and every spelling must parse to these same bytes.
constexpr wire::MacAddress kMacA{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x01};
constexpr wire::MacAddress kMacB{0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x02};
constexpr net::Ipv4Address kMask24(255, 255, 255, 0);
constexpr net::Ipv4Address kGateway(192, 168, 77, 1);

// The label is printed on failure through PrintTo, and the part before its first colon becomes the
// test name.
struct ReadCase {
  const char* label;
  // The plan exactly as bytes, with any byte order mark, CRLF endings or Windows-1252 bytes left
  // in.
  std::string text;
  // Comment lines, blank lines and rows whose fields are all empty add no entry.
  std::vector<PlanEntry> expected;
};
// Found through argument-dependent lookup, so gtest prints the label instead of dumping the
// struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

class PlanReads : public ::testing::TestWithParam<ReadCase> {};

// gtest evaluates the streamed message only when the assertion fails, so result.error is
// dereferenced only when ok() is false.
TEST_P(PlanReads, AsPlanned) {
  const auto result = ReadPlan(GetParam().text);
  ASSERT_TRUE(result.ok()) << Describe(*result.error);
  EXPECT_EQ(result.entries, GetParam().expected);
}

// The smallest accepted header, with the five required columns in their fixed order and a plain LF
// ending.
const std::string kHeader = "mac,ip,mask,gateway,name\n";

// From these cases: the separator (comma, semicolon or tab) comes from the header, and header
// names are matched in any letter case with blanks trimmed. Unquoted fields are trimmed at both
// ends but keep inner blanks, while quotes keep everything. Empty trailing columns and all-empty
// rows are ignored. A trailing # inside a field is text. Non-UTF-8 bytes are recoded as
// Windows-1252. Optional columns may come in either order, and a row may stop before the name or
// after any optional column.
INSTANTIATE_TEST_SUITE_P(
    Plan, PlanReads,
    ::testing::Values(
        ReadCase{"TwoDevices",
                 kHeader + "00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,192.168.77.1,press1\n"
                           "00:1b:1c:0a:00:02,192.168.77.51,255.255.255.0,192.168.77.1,press2\n",
                 {Entry(kMacA, {192, 168, 77, 50}, kMask24, kGateway, "press1"),
                  Entry(kMacB, {192, 168, 77, 51}, kMask24, kGateway, "press2")}},
        ReadCase{"HeaderOnlyIsAnEmptyPlan", kHeader, {}},
        ReadCase{"SpreadsheetExport: BOM, CRLF, blanks around fields, last line without end",
                 "\xEF\xBB\xBFmac,ip,mask,gateway,name\r\n"
                 " 00:1B:1C:0A:00:01 ,\t192.168.77.50 , 255.255.255.0,192.168.77.1 , Press 1 \r\n"
                 "00-1b-1c-0a-00-02,192.168.77.51,255.255.255.0,192.168.77.1,",
                 {Entry(kMacA, {192, 168, 77, 50}, kMask24, kGateway, "Press 1"),
                  Entry(kMacB, {192, 168, 77, 51}, kMask24, kGateway, "")}},
        ReadCase{"BlankLinesAndComments",
                 "# plant start-up, hall B\n\n   \nMAC, IP, Mask, Gateway, Name\n"
                 "  # first press\n00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,192.168.77.1,press1\n\n",
                 {Entry(kMacA, {192, 168, 77, 50}, kMask24, kGateway, "press1")}},
        ReadCase{"HashInsideAFieldIsText",
                 kHeader + "00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,192.168.77.1,Pump #3 hall B\n"
                           "00:1b:1c:0a:00:02,192.168.77.51,255.255.255.0,,#2\n",
                 {Entry(kMacA, {192, 168, 77, 50}, kMask24, kGateway, "Pump #3 hall B"),
                  Entry(kMacB, {192, 168, 77, 51}, kMask24, std::nullopt, "#2")}},
        ReadCase{"EuropeanSpreadsheet: semicolons, empty last column, empty rows, Windows-1252, CRLF, three MAC forms",
                 "mac;ip;mask;gateway;name;\r\n"
                 ";;;;;\r\n"
                 "001B1C0A0001;192.168.77.50;255.255.255.0;192.168.77.1;F\xF6rderband \x80 #3;\r\n"
                 "  ; ;;;;\r\n"
                 "001b.1c0a.0002;192.168.77.51;255.255.255.0;;\"Pump; hall B\";;\r\n"
                 "00-1b-1c-0a-00-03;192.168.77.52;255.255.255.0;192.168.77.1\r\n"
                 ";;;;\r\n",
                 {Entry(kMacA, {192, 168, 77, 50}, kMask24, kGateway, "Förderband € #3"),
                  Entry(kMacB, {192, 168, 77, 51}, kMask24, std::nullopt, "Pump; hall B"),
                  Entry({0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x03}, {192, 168, 77, 52}, kMask24, kGateway, "")}},
        ReadCase{"TabSeparated: blanks inside fields stay",
                 "mac\tip\tmask\tgateway\tname\n"
                 "00:1b:1c:0a:00:01\t192.168.77.50 \t255.255.255.0\t\t Pump 3, hall B\t\t\n",
                 {Entry(kMacA, {192, 168, 77, 50}, kMask24, std::nullopt, "Pump 3, hall B")}},
        ReadCase{"CommaPlanWithEmptyColumnsAndRows",
                 "mac,ip,mask,gateway,name,,,\n,,,,\n00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,,,,\n\"\",\"\"\n",
                 {Entry(kMacA, {192, 168, 77, 50}, kMask24, std::nullopt)}},
        ReadCase{"QuotedFields: comma, doubled quote, hash, blanks kept inside quotes",
                 kHeader + "\"00:1b:1c:0a:00:01\",\"192.168.77.50\",255.255.255.0,\"\",\"Pump 3, hall \"\"B\"\" #2\"\n"
                           "00:1b:1c:0a:00:02,192.168.77.51,255.255.255.0,,  \" padded \"  \n",
                 {Entry(kMacA, {192, 168, 77, 50}, kMask24, std::nullopt, "Pump 3, hall \"B\" #2"),
                  Entry(kMacB, {192, 168, 77, 51}, kMask24, std::nullopt, " padded ")}},
        ReadCase{"NameColumnLeftOutAndNoGateway",
                 kHeader + "00:1b:1c:0a:00:01,10.0.0.5,255.0.0.0,\n",
                 {Entry(kMacA, {10, 0, 0, 5}, {255, 0, 0, 0}, std::nullopt)}},
        ReadCase{"PointToPointMaskHasNoNetworkOrBroadcastAddress",
                 kHeader + "00:1b:1c:0a:00:01,192.168.77.0,255.255.255.254,192.168.77.1,\n",
                 {Entry(kMacA, {192, 168, 77, 0}, {255, 255, 255, 254}, kGateway)}},
        ReadCase{"Utf8Name", kHeader + "00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,,Förderband 東\n",
                 {Entry(kMacA, {192, 168, 77, 50}, kMask24, std::nullopt, "Förderband 東")}},
        ReadCase{"DnsAndDomainColumns: two servers, one, none; a row may end before them",
                 "mac,ip,mask,gateway,name,dns,domain\n"
                 "00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,192.168.77.1,press1,192.168.77.2 10.0.0.53,plant.example\n"
                 "00:1b:1c:0a:00:02,192.168.77.51,255.255.255.0,,,192.168.77.2,\n"
                 "00:1b:1c:0a:00:03,192.168.77.52,255.255.255.0,,,,Hall-B.plant.example\n"
                 "00:1b:1c:0a:00:04,192.168.77.53,255.255.255.0,,pump\n",
                 {WithNameService(Entry(kMacA, {192, 168, 77, 50}, kMask24, kGateway, "press1"),
                                  {{192, 168, 77, 2}, {10, 0, 0, 53}}, "plant.example"),
                  WithNameService(Entry(kMacB, {192, 168, 77, 51}, kMask24, std::nullopt), {{192, 168, 77, 2}}, ""),
                  WithNameService(Entry({0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x03}, {192, 168, 77, 52}, kMask24, std::nullopt),
                                  {}, "Hall-B.plant.example"),
                  Entry({0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x04}, {192, 168, 77, 53}, kMask24, std::nullopt, "pump")}},
        ReadCase{"OptionalColumnsInEitherOrderAnyCaseAndASpreadsheetsBlanks",
                 "MAC;IP;Mask;Gateway;Name;Domain;DNS;;\r\n"
                 "00:1b:1c:0a:00:01;192.168.77.50;255.255.255.0;;;plant;  192.168.77.2 \t  192.168.77.3 ;;\r\n",
                 {WithNameService(Entry(kMacA, {192, 168, 77, 50}, kMask24, std::nullopt),
                                  {{192, 168, 77, 2}, {192, 168, 77, 3}}, "plant")}},
        ReadCase{"OnlyTheDnsColumn", kHeader.substr(0, kHeader.size() - 1) + ",dns\n" +
                                         "00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,,,192.168.77.2\n",
                 {WithNameService(Entry(kMacA, {192, 168, 77, 50}, kMask24, std::nullopt), {{192, 168, 77, 2}}, "")}},
        ReadCase{"LongestDomainName",
                 "mac,ip,mask,gateway,name,domain\n00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,,," +
                     k253CharacterDomain + "\n",
                 {WithNameService(Entry(kMacA, {192, 168, 77, 50}, kMask24, std::nullopt), {}, k253CharacterDomain)}},
        ReadCase{"SourceDnsAndDomainTogetherInAnyOrder",
                 "mac,ip,mask,gateway,name,domain,source,dns\n"
                 "00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,,press1,plant,dhcp,192.168.77.2\n"
                 "00:1b:1c:0a:00:02,192.168.77.51,255.255.255.0,,,,static\n",
                 {WithNameService(Entry(kMacA, {192, 168, 77, 50}, kMask24, std::nullopt, "press1", AddressMethod::kDhcp),
                                  {{192, 168, 77, 2}}, "plant"),
                  Entry(kMacB, {192, 168, 77, 51}, kMask24, std::nullopt, "", AddressMethod::kStatic)}},
        ReadCase{"SourceColumn: any case, empty, left out with the name or alone",
                 "mac,ip,mask,gateway,name,source\n"
                 "00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,192.168.77.1,press1,static\n"
                 "00:1b:1c:0a:00:02,192.168.77.51,255.255.255.0,,,DHCP\n"
                 "00:1b:1c:0a:00:03,192.168.77.52,255.255.255.0,,press3,\n"
                 "00:1b:1c:0a:00:04,192.168.77.53,255.255.255.0,,press4\n"
                 "00:1b:1c:0a:00:05,192.168.77.54,255.255.255.0,\n",
                 {Entry(kMacA, {192, 168, 77, 50}, kMask24, kGateway, "press1", AddressMethod::kStatic),
                  Entry(kMacB, {192, 168, 77, 51}, kMask24, std::nullopt, "", AddressMethod::kDhcp),
                  Entry({0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x03}, {192, 168, 77, 52}, kMask24, std::nullopt, "press3"),
                  Entry({0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x04}, {192, 168, 77, 53}, kMask24, std::nullopt, "press4"),
                  Entry({0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x05}, {192, 168, 77, 54}, kMask24, std::nullopt)}},
        ReadCase{"SourceColumnFromASpreadsheet: semicolons, header in capitals, empty columns after it, blanks",
                 "MAC;IP;Mask;Gateway;Name;Source;;\r\n"
                 "001B1C0A0001;192.168.77.50;255.255.255.0;;Pump 3; Bootp ;;\r\n"
                 ";;;;;;;\r\n",
                 {Entry(kMacA, {192, 168, 77, 50}, kMask24, std::nullopt, "Pump 3", AddressMethod::kBootp)}}),
    [](const auto& info) {
      // A label without a colon is used whole, because find then returns npos and substr(0, npos)
      // keeps the entire string. The cut part must still be unique and alphanumeric for gtest.
      std::string name = info.param.label;
      name = name.substr(0, name.find(':'));
      return name;
    });

// The expected error for a refused plan. The reason is compared in full, so changing any reason's
// wording means changing these cases.
struct FaultCase {
  const char* label;
  std::string text;
  // The plan line the error names, counting from 1. It is 0 for errors about the whole plan
  // (empty, too large, too many lines), and Describe then writes no "line N:" prefix.
  std::size_t line;
  std::string reason;  // the whole reason, so the operator's text is checked too
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.label; }

class PlanFaults : public ::testing::TestWithParam<FaultCase> {};

// Refusal is all or nothing: even when good rows came before the bad one, as in SameIpTwice,
// entries must be empty.
TEST_P(PlanFaults, RefusedWithLineAndReason) {
  const auto result = ReadPlan(GetParam().text);
  ASSERT_FALSE(result.ok()) << "read " << result.entries.size() << " entries";
  EXPECT_TRUE(result.entries.empty());
  EXPECT_EQ(result.error->line, GetParam().line);
  EXPECT_EQ(result.error->reason, GetParam().reason);
}

// The defaults make a valid /24 row with a gateway, so each fault case changes only the field
// under test. Fields are joined without quoting, so a name holding quotes or a newline goes into
// the text as it is, which the quote cases rely on.
std::string Row(const std::string& mac, const std::string& ip, const std::string& mask = "255.255.255.0",
                const std::string& gateway = "192.168.77.1", const std::string& name = "") {
  return mac + "," + ip + "," + mask + "," + gateway + "," + name + "\n";
}
const std::string kGoodRow = Row("00:1b:1c:0a:00:01", "192.168.77.50");
// The bytes of kMacB, as text for Row.
const std::string kMac2 = "00:1b:1c:0a:00:02";

// With the other five fields valid, any refusal of a NameServiceRow comes from its dns or domain
// field.
const std::string kNameServiceHeader = "mac,ip,mask,gateway,name,dns,domain\n";
std::string NameServiceRow(const std::string& dns, const std::string& domain) {
  return "00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,192.168.77.1,press1," + dns + "," + domain + "\n";
}
// The shared tail of every domain reason, which follows the quoted domain.
const std::string kDomainRule =
    "is not a DNS name (letters, digits and inner hyphens; labels of 1 to 63, 253 in all)";
// The four spellings a MAC reason lists after the quoted field.
const std::string kMacForms = "(aa:bb:cc:dd:ee:ff, aa-bb-cc-dd-ee-ff, aabbccddeeff or aabb.ccdd.eeff)";
// Given when the first line that is not a comment or blank does not match the header: for a data
// row, for columns out of order, for an unknown or repeated column, or for mixed separators.
const std::string kHeaderError = "expected the header mac,ip,mask,gateway,name";
const std::string kEmptyError = "the plan is empty: it starts with the header mac,ip,mask,gateway,name";

INSTANTIATE_TEST_SUITE_P(
    Plan, PlanFaults,
    ::testing::Values(
        FaultCase{"EmptyFile", "", 0, kEmptyError},
        FaultCase{"OnlyComments", "# nothing\n\n", 0, kEmptyError},
        FaultCase{"RowBeforeHeader", kGoodRow + kHeader, 1, kHeaderError},
        FaultCase{"HeaderInOtherOrder", "ip,mac,mask,gateway,name\n", 1, kHeaderError},
        FaultCase{"TooFewFields", kHeader + "00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0\n", 2,
                  "3 fields; expected mac,ip,mask,gateway[,name]"},
        FaultCase{"TooManyFields", kHeader + "00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,,a,b\n", 2,
                  "6 fields; expected mac,ip,mask,gateway[,name]"},
        FaultCase{"SourceWithoutItsColumnInTheHeader",
                  kHeader + "00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,,a,static\n", 2,
                  "6 fields; expected mac,ip,mask,gateway[,name]"},
        FaultCase{"TooManyFieldsUnderTheSourceColumn",
                  "mac,ip,mask,gateway,name,source\n00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,,a,static,x\n", 2,
                  "7 fields; expected mac,ip,mask,gateway[,name[,source]]"},
        FaultCase{"UnknownSource",
                  "mac,ip,mask,gateway,name,source\n00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,,a,manual\n", 2,
                  "source 'manual' is not static, bootp or dhcp (or empty)"},
        FaultCase{"SourceColumnBeforeTheName", "mac,ip,mask,gateway,source,name\n", 1, kHeaderError},
        FaultCase{"LineNumbersCountCommentsBlanksAndCrlf",
                  "# plan\r\n\r\n" + std::string("mac,ip,mask,gateway,name\r\n") + "\r\n" + "# x\r\n" +
                      "00:1b:1c:0a:00:01,192.168.77.500,255.255.255.0,,\r\n",
                  6, "ip '192.168.77.500' is not a dotted IPv4 address"},
        FaultCase{"MacMixedSeparators", kHeader + Row("00:1b-1c:0a:00:01", "192.168.77.50"), 2,
                  "MAC '00:1b-1c:0a:00:01' is not six hex pairs " + kMacForms},
        FaultCase{"MacSingleDigitGroups", kHeader + Row("0:1b:1c:a:0:1", "192.168.77.50"), 2,
                  "MAC '0:1b:1c:a:0:1' is not six hex pairs " + kMacForms},
        FaultCase{"MacElevenDigits", kHeader + Row("001b1c0a000", "192.168.77.50"), 2,
                  "MAC '001b1c0a000' is not six hex pairs " + kMacForms},
        FaultCase{"MacGroupsOfFourWithColons", kHeader + Row("001b:1c0a:0001", "192.168.77.50"), 2,
                  "MAC '001b:1c0a:0001' is not six hex pairs " + kMacForms},
        FaultCase{"SemicolonPlanWithTooManyFields",
                  "mac;ip;mask;gateway;name\n00:1b:1c:0a:00:01;192.168.77.50;255.255.255.0;;a;b;;\n", 2,
                  "6 fields; expected mac,ip,mask,gateway[,name]"},
        FaultCase{"CommaIsTextInASemicolonPlan",
                  "mac;ip;mask;gateway;name\n00:1b:1c:0a:00:01;192.168.77.50,255.255.255.0;;\n", 2,
                  "ip '192.168.77.50,255.255.255.0' is not a dotted IPv4 address"},
        FaultCase{"HeaderWithMixedSeparators", "mac;ip,mask;gateway;name\n", 1, kHeaderError},
        FaultCase{"HeaderWithAnExtraNamedColumn", "mac,ip,mask,gateway,name,room\n", 1, kHeaderError},
        FaultCase{"LineNumbersKeptInAWindows1252Plan",
                  "mac;ip;mask;gateway;name\r\n;;;;\r\n# F\xFC\r\n00:1b:1c:0a:00:01;192.168.77.5;255.255.255.0;;\xC4\r\n"
                  "00:1b:1c:0a:00:02;192.168.77.5;255.255.255.0;;\xD6\r\n",
                  5, "ip 192.168.77.5 is already planned on line 4"},
        FaultCase{"MacNotHex", kHeader + Row("00:1b:1c:0a:00:0g", "192.168.77.50"), 2,
                  "MAC '00:1b:1c:0a:00:0g' is not six hex pairs " + kMacForms},
        FaultCase{"MacMulticast", kHeader + Row("01:00:5e:00:00:01", "192.168.77.50"), 2,
                  "MAC 01:00:5e:00:00:01 is a group (multicast) address"},
        FaultCase{"MacBroadcast", kHeader + Row("FF-FF-FF-FF-FF-FF", "192.168.77.50"), 2,
                  "MAC ff:ff:ff:ff:ff:ff is a group (multicast) address"},
        FaultCase{"MacZero", kHeader + Row("00:00:00:00:00:00", "192.168.77.50"), 2, "MAC is all zero"},
        FaultCase{"IpLeadingZero", kHeader + Row(kMac2, "192.168.077.50"), 2,
                  "ip '192.168.077.50' is not a dotted IPv4 address"},
        FaultCase{"IpEmpty", kHeader + Row(kMac2, ""), 2, "ip '' is not a dotted IPv4 address"},
        FaultCase{"IpLoopback", kHeader + Row(kMac2, "127.0.0.5", "255.0.0.0", ""), 2,
                  "ip 127.0.0.5 is not a unicast host address"},
        FaultCase{"IpMulticast", kHeader + Row(kMac2, "224.0.0.5", "255.255.255.0", ""), 2,
                  "ip 224.0.0.5 is not a unicast host address"},
        FaultCase{"IpZero", kHeader + Row(kMac2, "0.0.0.0", "255.255.255.0", ""), 2,
                  "ip 0.0.0.0 is not a unicast host address"},
        FaultCase{"IpIsNetworkAddress", kHeader + Row(kMac2, "192.168.77.0"), 2,
                  "ip 192.168.77.0 is the network address of 192.168.77.0/24"},
        FaultCase{"IpIsBroadcastAddress", kHeader + Row(kMac2, "192.168.77.127", "255.255.255.128", ""), 2,
                  "ip 192.168.77.127 is the broadcast address of 192.168.77.0/25"},
        FaultCase{"MaskWithHoles", kHeader + Row(kMac2, "192.168.77.50", "255.0.255.0"), 2,
                  "mask 255.0.255.0 is not contiguous"},
        FaultCase{"MaskNotAnAddress", kHeader + Row(kMac2, "192.168.77.50", "24"), 2,
                  "mask '24' is not a dotted IPv4 address"},
        FaultCase{"MaskAllOnes", kHeader + Row(kMac2, "192.168.77.50", "255.255.255.255", ""), 2,
                  "mask 255.255.255.255 leaves no subnet (use /1 to /31)"},
        FaultCase{"MaskZero", kHeader + Row(kMac2, "192.168.77.50", "0.0.0.0", ""), 2,
                  "mask 0.0.0.0 leaves no subnet (use /1 to /31)"},
        FaultCase{"GatewayOutsideSubnet", kHeader + Row(kMac2, "192.168.77.50", "255.255.255.128", "192.168.77.129"),
                  2, "gateway 192.168.77.129 is outside 192.168.77.0/25"},
        FaultCase{"GatewayIsTheDevice", kHeader + Row(kMac2, "192.168.77.50", "255.255.255.0", "192.168.77.50"), 2,
                  "gateway 192.168.77.50 is the device's own address"},
        FaultCase{"GatewayIsBroadcast", kHeader + Row(kMac2, "192.168.77.50", "255.255.255.0", "192.168.77.255"), 2,
                  "gateway 192.168.77.255 is the broadcast address of 192.168.77.0/24"},
        FaultCase{"GatewayNotAnAddress", kHeader + Row(kMac2, "192.168.77.50", "255.255.255.0", "router"), 2,
                  "gateway 'router' is not a dotted IPv4 address"},
        FaultCase{"SameMacTwiceInAnotherSpelling",
                  kHeader + kGoodRow + "\n" + Row("00-1B-1C-0A-00-01", "192.168.77.51"), 4,
                  "MAC 00:1b:1c:0a:00:01 is already planned on line 2"},
        FaultCase{"SameIpTwice", kHeader + kGoodRow + Row(kMac2, "192.168.77.50"), 3,
                  "ip 192.168.77.50 is already planned on line 2"},
        FaultCase{"UnterminatedQuote", kHeader + Row(kMac2, "192.168.77.50", "255.255.255.0", "", "\"Pump 3"), 2,
                  "a quoted field has no closing quote on its line"},
        FaultCase{"QuoteSpansLines", kHeader + Row(kMac2, "192.168.77.50", "255.255.255.0", "", "\"Pump\n3\""), 2,
                  "a quoted field has no closing quote on its line"},
        FaultCase{"TextAfterClosingQuote",
                  kHeader + Row(kMac2, "192.168.77.50", "255.255.255.0", "", "\"Pump\" 3"), 2,
                  "text after the closing quote of a field"},
        FaultCase{"QuoteInsideUnquotedField",
                  kHeader + Row(kMac2, "192.168.77.50", "255.255.255.0", "", "Pump \"3\""), 2,
                  "a quote inside a field that does not start with one"},
        FaultCase{"NameWithControlCharacter", kHeader + Row(kMac2, "192.168.77.50", "255.255.255.0", "", "a\x01z"),
                  2, "name holds a control character"},
        // Controls a terminal obeys or that reorder text, though each is valid UTF-8.
        FaultCase{"NameWithC1Csi", kHeader + Row(kMac2, "192.168.77.50", "255.255.255.0", "", "a\xC2\x9B" "2Jz"), 2,
                  "name holds a control character"},
        FaultCase{"NameWithRightToLeftOverride",
                  kHeader + kGoodRow + Row(kMac2, "192.168.77.51", "255.255.255.0", "", "exe.\xE2\x80\xAEtxt"), 3,
                  "name holds a control character"},
        FaultCase{"NameWithFirstStrongIsolate",
                  kHeader + Row(kMac2, "192.168.77.50", "255.255.255.0", "", "\xE2\x81\xA8x"), 2,
                  "name holds a control character"},
        // The byte order mark declares UTF-8: broken text is not read as Windows-1252.
        FaultCase{"NameNotUtf8AfterAByteOrderMark",
                  "\xEF\xBB\xBF" + kHeader + Row(kMac2, "192.168.77.50", "255.255.255.0", "", "caf\xE9"), 2,
                  "name is not UTF-8 text"},
        FaultCase{"NameWithEncodedSurrogate",
                  "\xEF\xBB\xBF" + kHeader + Row(kMac2, "192.168.77.50", "255.255.255.0", "", "\xED\xA0\x80"), 2,
                  "name is not UTF-8 text"},
        FaultCase{"NameTooLong", kHeader + Row(kMac2, "192.168.77.50", "255.255.255.0", "", std::string(256, 'n')),
                  2, "name is longer than 255 bytes"},
        FaultCase{"TooManyFieldsForTheOptionalColumns",
                  kNameServiceHeader + "00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,,,,plant,x\n", 2,
                  "8 fields; expected mac,ip,mask,gateway[,name[,dns[,domain]]]"},
        FaultCase{"OptionalColumnTwice", "mac,ip,mask,gateway,name,dns,DNS\n", 1, kHeaderError},
        FaultCase{"OptionalColumnBeforeTheName", "mac,ip,mask,gateway,dns,name\n", 1, kHeaderError},
        FaultCase{"DnsThreeServers", kNameServiceHeader + NameServiceRow("192.168.77.2 192.168.77.3 192.168.77.4", ""),
                  2, "dns '192.168.77.2 192.168.77.3 192.168.77.4' is not one or two dotted IPv4 addresses separated "
                     "by a space"},
        FaultCase{"DnsSeparatedByAComma", kNameServiceHeader + NameServiceRow("\"192.168.77.2,192.168.77.3\"", ""), 2,
                  "dns '192.168.77.2,192.168.77.3' is not one or two dotted IPv4 addresses separated by a space"},
        FaultCase{"DnsLeadingZero", kNameServiceHeader + NameServiceRow("192.168.077.2", ""), 2,
                  "dns '192.168.077.2' is not one or two dotted IPv4 addresses separated by a space"},
        FaultCase{"DnsName", kNameServiceHeader + NameServiceRow("ns1.plant.example", ""), 2,
                  "dns 'ns1.plant.example' is not one or two dotted IPv4 addresses separated by a space"},
        FaultCase{"DnsZero", kNameServiceHeader + NameServiceRow("0.0.0.0", ""), 2,
                  "dns 0.0.0.0 is not a unicast host address"},
        FaultCase{"DnsBroadcastSecond", kNameServiceHeader + NameServiceRow("192.168.77.2 255.255.255.255", ""), 2,
                  "dns 255.255.255.255 is not a unicast host address"},
        FaultCase{"DnsLoopback", kNameServiceHeader + NameServiceRow("127.0.0.53", ""), 2,
                  "dns 127.0.0.53 is not a unicast host address"},
        FaultCase{"DnsMulticast", kNameServiceHeader + NameServiceRow("224.0.0.251", ""), 2,
                  "dns 224.0.0.251 is not a unicast host address"},
        FaultCase{"DnsReserved", kNameServiceHeader + NameServiceRow("240.0.0.1", ""), 2,
                  "dns 240.0.0.1 is not a unicast host address"},
        FaultCase{"DomainEmptyLabel", kNameServiceHeader + NameServiceRow("", "plant..example"), 2,
                  "domain 'plant..example' " + kDomainRule},
        FaultCase{"DomainTrailingDot", kNameServiceHeader + NameServiceRow("", "plant.example."), 2,
                  "domain 'plant.example.' " + kDomainRule},
        FaultCase{"DomainLeadingHyphen", kNameServiceHeader + NameServiceRow("", "-plant.example"), 2,
                  "domain '-plant.example' " + kDomainRule},
        FaultCase{"DomainLabelEndsWithHyphen", kNameServiceHeader + NameServiceRow("", "plant-.example"), 2,
                  "domain 'plant-.example' " + kDomainRule},
        FaultCase{"DomainUnderscore", kNameServiceHeader + NameServiceRow("", "plant_b.example"), 2,
                  "domain 'plant_b.example' " + kDomainRule},
        FaultCase{"DomainBlankInside", kNameServiceHeader + NameServiceRow("", "plant example"), 2,
                  "domain 'plant example' " + kDomainRule},
        FaultCase{"DomainNotAscii", kNameServiceHeader + NameServiceRow("", "plänt.example"), 2,
                  "domain 'plänt.example' " + kDomainRule},
        FaultCase{"DomainLabelOf64", kNameServiceHeader + NameServiceRow("", std::string(64, 'a') + ".example"), 2,
                  "domain '" + std::string(40, 'a') + "...' " + kDomainRule},
        FaultCase{"DomainOf254", kNameServiceHeader + NameServiceRow("", k253CharacterDomain + "d"), 2,
                  "domain '" + std::string(40, 'a') + "...' " + kDomainRule},
        FaultCase{"FileLargerThanOneMebibyte", kHeader + std::string(kMaxPlanBytes, '#'), 0,
                  "the plan is larger than 1 MiB"},
        FaultCase{"TooManyLines", kHeader + std::string(kMaxPlanLines, '\n'), 0,
                  "the plan has more than 20000 lines"}),
    [](const auto& info) { return std::string(info.param.label); });

// The encoding is said once per plan, and only when the plan was recoded.
TEST(PlanEncoding, WindowsTextIsRecodedAndSaidSo) {
  // Only the last case holds bytes that are not UTF-8. An ASCII plan, or a UTF-8 plan with or
  // without a byte order mark, must come back with readAsWindows1252 false.
  const struct {
    const char* label;
    std::string text;
    bool recoded;
    std::string name;
  } cases[] = {
      {"Utf8", kHeader + Row(kMac2, "192.168.77.50", "255.255.255.0", "", "Förderband"), false, "Förderband"},
      {"Utf8WithMark", "\xEF\xBB\xBF" + kHeader + Row(kMac2, "192.168.77.50", "255.255.255.0", "", "Förderband"),
       false, "Förderband"},
      {"Ascii", kHeader + Row(kMac2, "192.168.77.50", "255.255.255.0", "", "press"), false, "press"},
      {"Windows1252", kHeader + Row(kMac2, "192.168.77.50", "255.255.255.0", "", "F\xF6rderband \x93" "A\x94 \x80\x9F"),
       true, "Förderband \u201CA\u201D \u20AC\u0178"},
  };
  // All cases share one test, so SCOPED_TRACE adds the label to any failure raised in this
  // iteration.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto result = ReadPlan(c.text);
    ASSERT_TRUE(result.ok()) << Describe(*result.error);
    EXPECT_EQ(result.readAsWindows1252, c.recoded);
    ASSERT_EQ(result.entries.size(), 1u);
    EXPECT_EQ(result.entries[0].name, c.name);
  }
}

TEST(PlanEncoding, Windows1252MapsEveryByte) {
  // The expected output shows 0x80, 0x8A and 0x9F becoming €, Š and Ÿ, while 0x81, which has no
  // character in the table, becomes U+0081 (\xC2\x81). 0xA0 to 0xFF map to the code points of the
  // same value.
  EXPECT_EQ(Windows1252ToUtf8("A\x80\x81\x8A\x9F\xA0\xE9\xFF"), "A\u20AC\xC2\x81\u0160\u0178\u00A0\u00E9\u00FF");
  // Bytes 1 through 255 together are not valid UTF-8, yet the recoded text must be. So each of
  // these bytes, including the unassigned ones, has a mapping.
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
  EXPECT_FALSE(net::IsValidUtf8(all));
  EXPECT_TRUE(net::IsValidUtf8(Windows1252ToUtf8(all)));
}

TEST(PlanError, DescribesWithLineNumber) {
  EXPECT_EQ(Describe(PlanError{7, "MAC is all zero"}), "line 7: MAC is all zero");
  EXPECT_EQ(Describe(PlanError{0, "the plan is larger than 1 MiB"}), "the plan is larger than 1 MiB");
}

// ParsePlanMac takes six pairs joined by colons or by hyphens, twelve bare hex digits, or three
// dot-joined groups of four, in any letter case. It refuses leading blanks, trailing separators,
// mixed separators, single-digit groups, signs and empty text. The read cases still accept "
// 00:1B:… " because ReadPlan trims a field before parsing it.
TEST(PlanMac, ReadsOnlyThePlanForms) {
  const wire::MacAddress expected{0xaa, 0xbb, 0xcc, 0x0d, 0xee, 0xff};
  for (const char* text : {"aa:bb:cc:0d:ee:ff", "AA-BB-CC-0D-EE-FF", "aA:Bb:cC:0d:eE:Ff", "AABBCC0DEEFF",
                           "aabb.cc0d.eeff", "AaBb.Cc0D.eEfF"}) {
    EXPECT_EQ(ParsePlanMac(text), expected) << text;
  }
  for (const char* text : {"aa:bb:cc:0d:ee", "aa:bb:cc:0d:ee:ff:", " aa:bb:cc:0d:ee:ff", "aa:bb:cc:d:ee:ff",
                           "aa:bb:cc:0d:ee:fff", "aa;bb;cc;0d;ee;ff", "aa:bb:cc:0d:ee-ff", "+a:bb:cc:0d:ee:ff",
                           "aabb.cc0d.eeff.", "aabbcc0deef", "aabbcc0deefff", "aabbcc0deefg", "aabb-cc0d-eeff",
                           "aabb.cc0d:eeff", "aabbc.c0d.eef", "+abbcc0deeff", ""}) {
    EXPECT_EQ(ParsePlanMac(text), std::nullopt) << text;
  }
}

TEST(PlanMask, PrefixLengthOnlyForContiguousMasks) {
  EXPECT_EQ(MaskPrefixLength({0, 0, 0, 0}), 0);
  EXPECT_EQ(MaskPrefixLength({128, 0, 0, 0}), 1);
  EXPECT_EQ(MaskPrefixLength({255, 255, 255, 0}), 24);
  EXPECT_EQ(MaskPrefixLength({255, 255, 255, 254}), 31);
  EXPECT_EQ(MaskPrefixLength({255, 255, 255, 255}), 32);
  EXPECT_EQ(MaskPrefixLength({255, 255, 0, 255}), std::nullopt);
  EXPECT_EQ(MaskPrefixLength({0, 0, 0, 255}), std::nullopt);
  EXPECT_EQ(MaskPrefixLength({255, 255, 255, 253}), std::nullopt);
}

// Rows are written with lower-case colon MACs and an empty field when there is no gateway. A name
// holding a comma or quote is written in quotes with its inner quotes doubled, while press1 is
// written bare. With no entries only the header is written.
TEST(PlanWrite, WritesTheHeaderAndOneLineEach) {
  const std::vector<PlanEntry> entries{
      Entry(kMacA, {192, 168, 77, 50}, kMask24, kGateway, "press1"),
      Entry(kMacB, {192, 168, 77, 51}, {255, 255, 255, 128}, std::nullopt, "Pump 3, hall \"B\""),
  };
  EXPECT_EQ(WritePlan(entries),
            "mac,ip,mask,gateway,name\n"
            "00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,192.168.77.1,press1\n"
            "00:1b:1c:0a:00:02,192.168.77.51,255.255.255.128,,\"Pump 3, hall \"\"B\"\"\"\n");
  EXPECT_EQ(WritePlan({}), "mac,ip,mask,gateway,name\n");
}

TEST(PlanWrite, ReadsBackIdentically) {
  std::vector<PlanEntry> entries;
  // The names are CSV pitfalls: empty, a separator, quotes, a hash, leading and trailing blanks,
  // non-ASCII text, and the 255-byte maximum. Each must come back unchanged.
  const std::vector<std::string> names{"",         "plain",   "comma, inside", "\"quoted\"", "hash # inside",
                                       " leading", "trailing ", "Förderband 東", "'single'",   std::string(255, 'x')};
  for (std::size_t i = 0; i < names.size(); ++i) {
    // There are ten names, so n fits in a byte. The MAC's last byte and the address 10.1.0.(10+n)
    // keep every row unique, so the duplicate checks pass.
    const auto n = static_cast<std::uint8_t>(i);
    entries.push_back(Entry({0x02, 0, 0, 0, 0, n}, {10, 1, 0, static_cast<std::uint8_t>(10 + n)}, {255, 255, 0, 0},
                            i % 2 ? std::optional<net::Ipv4Address>() : net::Ipv4Address(10, 1, 0, 1), names[i]));
  }
  const std::string text = WritePlan(entries);
  const auto back = ReadPlan(text);
  ASSERT_TRUE(back.ok()) << Describe(*back.error) << "\n" << text;
  // The written text is streamed on failure, so a quoting fault can be seen in the output.
  EXPECT_EQ(back.entries, entries) << text;
}

// The columns dns and domain are written when an entry has either, and read
// back as they were.
TEST(PlanWrite, DnsAndDomainColumnsOnlyWhenAnEntryHasThem) {
  // Only the first and third entries have name service data, yet all three rows get the dns and
  // domain columns.
  const std::vector<PlanEntry> entries{
      WithNameService(Entry(kMacA, {192, 168, 77, 50}, kMask24, kGateway, "press1"),
                      {{192, 168, 77, 2}, {10, 0, 0, 53}}, "plant.example"),
      Entry(kMacB, {192, 168, 77, 51}, kMask24, std::nullopt, "Pump 3, hall B"),
      WithNameService(Entry({0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x03}, {192, 168, 77, 52}, kMask24, std::nullopt), {},
                      "plant"),
  };
  const std::string text = WritePlan(entries);
  // The second entry, which has no name service data, gets two empty fields. An empty server list
  // writes an empty dns field ahead of the domain.
  EXPECT_EQ(text,
            "mac,ip,mask,gateway,name,dns,domain\n"
            "00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,192.168.77.1,press1,192.168.77.2 10.0.0.53,plant.example\n"
            "00:1b:1c:0a:00:02,192.168.77.51,255.255.255.0,,\"Pump 3, hall B\",,\n"
            "00:1b:1c:0a:00:03,192.168.77.52,255.255.255.0,,,,plant\n");
  const auto back = ReadPlan(text);
  ASSERT_TRUE(back.ok()) << Describe(*back.error);
  EXPECT_EQ(back.entries, entries);
  // The columns are chosen from the entries passed to this call. The span holds only the entry
  // without name service data, so the output falls back to five columns.
  EXPECT_EQ(WritePlan(std::span(entries).subspan(1, 1)),
            "mac,ip,mask,gateway,name\n00:1b:1c:0a:00:02,192.168.77.51,255.255.255.0,,\"Pump 3, hall B\"\n");
}

TEST(NameService, DnsServersAreOneOrTwoStrictAddresses) {
  // Empty or blank text is an empty list, not an error. Tabs separate servers as well as spaces,
  // and a repeated address is kept. Commas, semicolons, a third address, a short address, an octet
  // over 255, a leading zero and host names are all refused.
  const std::vector<std::pair<std::string, std::optional<std::vector<net::Ipv4Address>>>> cases{
      {"", std::vector<net::Ipv4Address>{}},
      {"   ", std::vector<net::Ipv4Address>{}},
      {"10.0.0.53", std::vector<net::Ipv4Address>{{10, 0, 0, 53}}},
      {" 10.0.0.53\t192.168.77.2 ", std::vector<net::Ipv4Address>{{10, 0, 0, 53}, {192, 168, 77, 2}}},
      {"10.0.0.53 10.0.0.53", std::vector<net::Ipv4Address>{{10, 0, 0, 53}, {10, 0, 0, 53}}},
      {"10.0.0.1 10.0.0.2 10.0.0.3", std::nullopt},
      {"10.0.0.1,10.0.0.2", std::nullopt},
      {"10.0.0.1;10.0.0.2", std::nullopt},
      {"10.0.0", std::nullopt},
      {"10.0.0.256", std::nullopt},
      {"010.0.0.1", std::nullopt},
      {"dns.example", std::nullopt},
  };
  // The text is quoted in the failure message so blank inputs can be seen.
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseDnsServers(text), expected) << "'" << text << "'";
  // Servers are joined with a single space, the form ParseDnsServers reads back, and an empty list
  // gives an empty string.
  EXPECT_EQ(DnsServersText(std::vector<net::Ipv4Address>{{10, 0, 0, 53}, {192, 168, 77, 2}}), "10.0.0.53 192.168.77.2");
  EXPECT_EQ(DnsServersText({}), "");
}

TEST(NameService, DomainNames) {
  // Accepted: a single label, labels that start or consist of digits, mixed case, inner hyphens, a
  // 63-character label, and the 253-character name.
  for (const std::string& good : {std::string("plant"), std::string("plant.example"), std::string("a-b.c0.D9"),
                                  std::string("1.2"), std::string(63, 'x') + ".example", k253CharacterDomain}) {
    EXPECT_TRUE(IsDomainName(good)) << good;
  }
  // Refused: empty text, a lone or trailing dot, an empty label, a hyphen at either end of a
  // label, an underscore, whitespace, non-ASCII, a 64-character label, 254 characters, and a
  // trailing newline.
  for (const std::string& bad :
       {std::string(""), std::string("."), std::string(".plant"), std::string("plant."), std::string("a..b"),
        std::string("-a.b"), std::string("a-.b"), std::string("a_b"), std::string("a b"), std::string("a\tb"),
        std::string("ä.b"), std::string(64, 'x') + ".example", k253CharacterDomain + "x",
        std::string("plant.example\n")}) {
    EXPECT_FALSE(IsDomainName(bad)) << bad;
  }
}

// The relation list's and the Write options' sentences for the same rules.
TEST(NameService, SentencesForTheRelationListAndTheWriteOptions) {
  EXPECT_EQ(FindWrongNameService(std::vector<net::Ipv4Address>{{192, 168, 77, 2}}, "plant.example"), std::nullopt);
  EXPECT_EQ(FindWrongNameService({}, ""), std::nullopt);
  EXPECT_EQ(FindWrongNameService(std::vector<net::Ipv4Address>{{192, 168, 77, 2}, {127, 0, 0, 53}}, ""),
            "The DNS server 127.0.0.53 is a loopback address: a device would ask itself.");
  EXPECT_EQ(FindWrongNameService(std::vector<net::Ipv4Address>{{0, 0, 0, 0}}, ""),
            "The DNS server 0.0.0.0 is no address a device can ask.");
  EXPECT_EQ(FindWrongNameService(std::vector<net::Ipv4Address>{{255, 255, 255, 255}}, ""),
            "The DNS server 255.255.255.255 is no address a device can ask.");
  EXPECT_EQ(FindWrongNameService(std::vector<net::Ipv4Address>{{224, 0, 0, 251}}, ""),
            "The DNS server 224.0.0.251 is a multicast address: a device can't ask it.");
  // Three valid public servers are still refused: the count is checked as well as each address.
  EXPECT_EQ(FindWrongNameService(std::vector<net::Ipv4Address>{{1, 1, 1, 1}, {8, 8, 8, 8}, {9, 9, 9, 9}}, ""),
            "A device can be given at most two DNS servers.");
  EXPECT_EQ(FindWrongNameService({}, "plant..example"),
            "The domain name 'plant..example' is not valid: labels of letters, digits and inner hyphens, 1 to 63 "
            "characters each, joined by dots, 253 characters in all (such as plant.example).");
  // The ESC byte is written as \x1b in the sentence, so the shown text displays the byte instead
  // of carrying it.
  EXPECT_EQ(FindWrongNameService({}, "a\x1b[2Jb"),
            "The domain name 'a\\x1b[2Jb' is not valid: labels of letters, digits and inner hyphens, 1 to 63 "
            "characters each, joined by dots, 253 characters in all (such as plant.example).");
  // Builds the sentence from the raw text of the form field, for input that ParseDnsServers
  // refuses.
  EXPECT_EQ(DnsServersFormSentence("10.0.0.1, 10.0.0.2"),
            "The DNS servers '10.0.0.1, 10.0.0.2' are not valid: one or two IPv4 addresses separated by a space, "
            "such as 192.168.77.2 192.168.77.3.");
}

// Source values are written in lower case. An entry without a source gets an empty field, which
// reads back as nullopt, so the round trip keeps the difference between none and a value.
TEST(PlanWrite, WritesTheSourceColumnOnlyWhenADeviceHasOneAndReadsItBack) {
  const std::vector<PlanEntry> entries{
      Entry(kMacA, {192, 168, 77, 50}, kMask24, kGateway, "press1", AddressMethod::kStatic),
      Entry(kMacB, {192, 168, 77, 51}, kMask24, std::nullopt, "", std::nullopt),
      Entry({0x02, 0, 0, 0, 0, 3}, {192, 168, 77, 52}, kMask24, std::nullopt, "c", AddressMethod::kBootp),
      Entry({0x02, 0, 0, 0, 0, 4}, {192, 168, 77, 53}, kMask24, std::nullopt, "d, hall B", AddressMethod::kDhcp),
  };
  const std::string text = WritePlan(entries);
  EXPECT_EQ(text,
            "mac,ip,mask,gateway,name,source\n"
            "00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,192.168.77.1,press1,static\n"
            "00:1b:1c:0a:00:02,192.168.77.51,255.255.255.0,,,\n"
            "02:00:00:00:00:03,192.168.77.52,255.255.255.0,,c,bootp\n"
            "02:00:00:00:00:04,192.168.77.53,255.255.255.0,,\"d, hall B\",dhcp\n");
  const auto back = ReadPlan(text);
  ASSERT_TRUE(back.ok()) << Describe(*back.error);
  EXPECT_EQ(back.entries, entries);

  // Without a source, the file is the five-column plan every reader knows.
  const std::vector<PlanEntry> none{Entry(kMacA, {192, 168, 77, 50}, kMask24, kGateway, "press1")};
  EXPECT_EQ(WritePlan(none), "mac,ip,mask,gateway,name\n00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,192.168.77.1,press1\n");
}

// All optional columns at once: the source first, then dns and domain.
TEST(PlanWrite, SourceDnsAndDomainTogetherReadBack) {
  // A single entry with source, dns and domain makes the file carry all three columns, so the
  // plain second entry gets three empty trailing fields.
  const std::vector<PlanEntry> entries{
      WithNameService(Entry(kMacA, {192, 168, 77, 50}, kMask24, kGateway, "press1", AddressMethod::kBootp),
                      {{192, 168, 77, 2}}, "plant.example"),
      Entry(kMacB, {192, 168, 77, 51}, kMask24, std::nullopt, "b"),
  };
  const std::string text = WritePlan(entries);
  EXPECT_EQ(text,
            "mac,ip,mask,gateway,name,source,dns,domain\n"
            "00:1b:1c:0a:00:01,192.168.77.50,255.255.255.0,192.168.77.1,press1,bootp,192.168.77.2,plant.example\n"
            "00:1b:1c:0a:00:02,192.168.77.51,255.255.255.0,,b,,,\n");
  const auto back = ReadPlan(text);
  ASSERT_TRUE(back.ok()) << Describe(*back.error);
  EXPECT_EQ(back.entries, entries);
}

// The plan export for a spreadsheet begins with the UTF-8 mark (Korean names
// open right in Excel); the reader takes it, and takes only one.
TEST(PlanWrite, TheSpreadsheetExportWithItsMarkReadsBackIdentically) {
  const std::vector<PlanEntry> entries{Entry(kMacA, {192, 168, 77, 50}, kMask24, kGateway, "프레스 1호기"),
                                       Entry(kMacB, {192, 168, 77, 51}, kMask24, std::nullopt, "Förderband")};
  // CsvForSpreadsheet puts the UTF-8 byte order mark in front of WritePlan's text.
  const std::string text = CsvForSpreadsheet(WritePlan(entries));
  // rfind with position 0 can only match at the start, so this tests that the text starts with the
  // mark and the header.
  EXPECT_EQ(text.rfind("\xEF\xBB\xBFmac,ip,mask,gateway,name\n", 0), 0u);
  const auto back = ReadPlan(text);
  ASSERT_TRUE(back.ok()) << Describe(*back.error);
  // The mark declares UTF-8, so the Hangul and ö are read as UTF-8 and not recoded.
  EXPECT_FALSE(back.readAsWindows1252);
  EXPECT_EQ(back.entries, entries);
  // A second mark is no header: the plan's first line is refused.
  EXPECT_FALSE(ReadPlan(CsvForSpreadsheet(text)).ok());
}

}  // namespace
}  // namespace tarnwick::plan
