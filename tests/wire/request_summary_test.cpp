#include "wire/request_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/bootp_frames.h"
#include "support/hex.h"
#include "wire/parse_count.h"

namespace tarnwick::wire {
namespace {

using tarnwick::testing::Hex;

// A request header with the cookie (or four zero bytes), then `options` as
// given; 300 bytes, or as many as the options need.
std::vector<std::uint8_t> WithOptions(std::vector<std::uint8_t> options, bool cookie = true) {
  return testing::BootpFrame{.cookie = cookie ? kMagicCookie : testing::BootpFrame::kNoCookie,
                             .options = std::move(options)}
      .Bytes();
}

struct CapturedCase {
  const char* client;
  const char* hex;  // tests/wire/captured/<client>.hex
  std::string kindAndType;
  std::string hostName;
  std::string vendorClass;
  std::string clientId;
  std::string parameterList;
};
void PrintTo(const CapturedCase& c, std::ostream* os) { *os << c.client; }

class CapturedRequests : public ::testing::TestWithParam<CapturedCase> {};

// The first DISCOVER of each client, as tests/wire/captured/capture-requests.sh
// took it off a veth: the summary is what the client was told to send.
TEST_P(CapturedRequests, SummaryIsWhatTheClientSent) {
  const CapturedCase& c = GetParam();
  const std::vector<std::uint8_t> datagram = Hex(c.hex);
  const auto request = BootRequest::Parse(datagram);
  ASSERT_TRUE(request.has_value());
  const RequestSummary summary = SummarizeRequest(*request);
  EXPECT_EQ(KindAndTypeText(summary), c.kindAndType);
  EXPECT_EQ(KindText(summary), "DHCP");
  EXPECT_EQ(HostNameText(summary), c.hostName);
  EXPECT_EQ(VendorClassText(summary), c.vendorClass);
  EXPECT_EQ(ClientIdText(summary), c.clientId);
  EXPECT_EQ(ParameterListText(summary), c.parameterList);
}

INSTANTIATE_TEST_SUITE_P(
    Client, CapturedRequests,
    ::testing::Values(
        CapturedCase{"dhclient", TARNWICK_CAPTURED_DHCLIENT, "DHCP DISCOVER", "hmi-2", "", "", "1 28 3 15 6 12"},
        // udhcpc -x hostname:press-7 -V acme-plc: and its client identifier, type 1 and the MAC.
        CapturedCase{"udhcpc", TARNWICK_CAPTURED_UDHCPC, "DHCP DISCOVER", "press-7", "acme-plc",
                     "01:00:30:de:0a:00:07", "1 3 6 12 15 28 42"},
        // 327 bytes: its host name lies past the first 300.
        CapturedCase{"dhcpcd", TARNWICK_CAPTURED_DHCPCD, "DHCP DISCOVER", "plc-9",
                     "dhcpcd-9.4.1:Linux-6.18.44-fc-v2771:x86_64:AuthenticAMD", "", "1 3 28 33 51 58 59"}),
    [](const auto& info) { return std::string(info.param.client); });

TEST(RequestSummary, IsMadeFromTheOptionsReadAtIntakeWithoutReadingAgain) {
  const std::vector<std::uint8_t> datagram = Hex(TARNWICK_CAPTURED_UDHCPC);
  const auto request = BootRequest::Parse(datagram);
  ASSERT_TRUE(request.has_value());
  threadParseCounts = {};
  const RequestSummary summary = SummarizeRequest(*request);
  EXPECT_EQ(threadParseCounts.headers, 0u);
  EXPECT_EQ(threadParseCounts.optionWalks, 0u);
  EXPECT_EQ(summary.hostName, "press-7");
}

TEST(RequestSummary, WholeSummaryOneLineEachLeavingOutWhatIsMissing) {
  const std::vector<std::uint8_t> datagram = Hex(TARNWICK_CAPTURED_UDHCPC);
  EXPECT_EQ(SummaryLines(SummarizeRequest(*BootRequest::Parse(datagram))),
            "DHCP DISCOVER\n"
            "Host name: press-7\n"
            "Vendor class: acme-plc\n"
            "Client ID: 01:00:30:de:0a:00:07\n"
            "Parameter list: 1 3 6 12 15 28 42");
  const auto plain = WithOptions({}, false);
  EXPECT_EQ(SummaryLines(SummarizeRequest(*BootRequest::Parse(plain))), "BOOTP");
}

struct NameCase {
  const char* label;
  std::vector<std::uint8_t> options;
  std::string kindAndType;
  std::string hostName;    // as shown
  std::string vendorClass;  // as shown
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class SummaryCases : public ::testing::TestWithParam<NameCase> {};

TEST_P(SummaryCases, ShownAsTheDeviceSentItWithControlsEscaped) {
  const auto datagram = WithOptions(GetParam().options);
  const RequestSummary summary = SummarizeRequest(*BootRequest::Parse(datagram));
  EXPECT_EQ(KindAndTypeText(summary), GetParam().kindAndType);
  EXPECT_EQ(HostNameText(summary), GetParam().hostName);
  EXPECT_EQ(VendorClassText(summary), GetParam().vendorClass);
}

INSTANTIATE_TEST_SUITE_P(
    Request, SummaryCases,
    ::testing::Values(
        NameCase{"BootpWithCookieAndAHostName", {12, 3, 'p', 'l', 'c', 255}, "BOOTP", "plc", ""},
        NameCase{"RequestType", {53, 1, 3, 255}, "DHCP REQUEST", "", ""},
        NameCase{"InformType", {53, 1, 8, 255}, "DHCP INFORM", "", ""},
        NameCase{"UnknownType", {53, 1, 42, 255}, "DHCP type 42", "", ""},
        // A terminal would obey an escape, and a bidi override reorders what follows.
        NameCase{"EscapeInTheHostName", {53, 1, 1, 12, 4, 'a', 0x1b, '[', 'm', 255}, "DHCP DISCOVER", "a\\x1b[m", ""},
        NameCase{"BidiOverrideInTheVendorClass", {60, 5, 'a', 0xe2, 0x80, 0xae, 'b', 255}, "BOOTP", "",
                 "a\\u202eb"},
        NameCase{"BytesThatAreNoUtf8", {12, 2, 0xff, 'x', 255}, "BOOTP", "\\xffx", ""},
        NameCase{"Utf8KeptAsItIs", {12, 6, 'P', 'r', 0xc3, 0xa4, 's', 's', 255}, "BOOTP", "Pr\xc3\xa4ss", ""},
        // C strings' NUL at the end is no part of the name; one inside is shown.
        NameCase{"TrailingNulsDropped", {12, 5, 'p', 'l', 'c', 0, 0, 255}, "BOOTP", "plc", ""},
        NameCase{"NulInsideEscaped", {12, 3, 'p', 0, 'c', 255}, "BOOTP", "p\\x00c", ""},
        NameCase{"EmptyHostName", {12, 0, 60, 1, 'v', 255}, "BOOTP", "", "v"},
        // An option that runs past the end ends the walk: it is not shown in part.
        NameCase{"HostNameRunningPastTheEnd", {53, 1, 1, 12, 200, 'x'}, "DHCP DISCOVER", "", ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RequestSummary, WithoutTheCookieNothingIsReadAsAnOption) {
  const auto datagram = WithOptions({53, 1, 1, 12, 3, 'p', 'l', 'c', 255}, false);
  const RequestSummary summary = SummarizeRequest(*BootRequest::Parse(datagram));
  EXPECT_EQ(summary, RequestSummary{});
}

}  // namespace
}  // namespace tarnwick::wire
