/*
 * Checks that ClassifyRequest calls a raw datagram DHCP only when it carries the magic cookie and
 * a non-empty message-type option (53) appears before the end option in a walk that stays in
 * bounds. Anything else is BOOTP, including a missing cookie, a truncated option and empty input.
 * Request builds each datagram through BootpFrame, and each case's label names the generated test.
 */
#include "wire/request_kind.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/bootp_frames.h"
#include "wire/bootp_message.h"

namespace tarnwick::wire {
namespace {

// A request of `size` bytes (at least 240 and the options) with the cookie, or
// four zero bytes, and then `options`.
std::vector<std::uint8_t> Request(std::vector<std::uint8_t> options, std::size_t size = 300, bool cookie = true) {
  // A size below the end of the options is raised to fit them. So 245 in OptionRunsPastTheEnd cuts
  // the datagram just past the options instead of padding it.
  const std::size_t length = std::max(size, BootpMessage::kVendOptions + options.size());
  return testing::BootpFrame{.cookie = cookie ? kMagicCookie : testing::BootpFrame::kNoCookie,
                             .options = std::move(options),
                             .length = length}
      .Bytes();
}

struct KindCase {
  const char* label;
  std::vector<std::uint8_t> datagram;
  RequestKind expected;
};
// Lets gtest print a failing case by its label rather than as a byte dump.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.label; }

class RequestKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(RequestKinds, Classified) {
  // ClassifyRequest takes the bytes themselves, so the short and empty vectors below reach it
  // unparsed.
  EXPECT_EQ(ClassifyRequest(GetParam().datagram), GetParam().expected);
}

// Test names come from the labels, so every label must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(
    Request, RequestKinds,
    ::testing::Values(
        KindCase{"VendorAreaAllZero", Request({}, 300, false), RequestKind::kBootp},
        KindCase{"CookieAndOnlyEnd", Request({255}), RequestKind::kBootp},
        KindCase{"MessageTypeWithoutCookie", Request({53, 1, 1, 255}, 300, false), RequestKind::kBootp},
        KindCase{"Discover", Request({53, 1, 1, 255}), RequestKind::kDhcp},
        KindCase{"MessageTypeAfterPadsAndOtherOptions", Request({0, 0, 12, 3, 'p', 'l', 'c', 55, 2, 1, 3, 53, 1, 3, 255}),
                 RequestKind::kDhcp},
        // 317 bytes as dhcpcd sends: option 53 lies past the fixed 300 bytes.
        KindCase{"MessageTypePast300Bytes", Request([] {
                   // Option 61 with length 60, filled with 60 bytes of 7, pushes option 53 further
                   // out.
                   std::vector<std::uint8_t> o{61, 60};
                   o.resize(62, 7);
                   o.insert(o.end(), {53, 1, 1, 255});
                   return o;
                 }()),
                 RequestKind::kDhcp},
        KindCase{"MessageTypeAfterEnd", Request({255, 53, 1, 1}), RequestKind::kBootp},
        KindCase{"OptionRunsPastTheEnd", Request({12, 200, 53, 1, 1}, 245), RequestKind::kBootp},
        KindCase{"LengthByteMissing", Request({53}, 241), RequestKind::kBootp},
        KindCase{"EmptyMessageType", Request({53, 0, 255}), RequestKind::kBootp},
        // Malformed, but a DHCP client's: it is listed and answered as DHCP.
        KindCase{"MessageTypeOfTwoBytes", Request({53, 2, 1, 0, 255}), RequestKind::kDhcp},
        KindCase{"ShorterThanTheCookie", std::vector<std::uint8_t>(238, 1), RequestKind::kBootp},
        KindCase{"Empty", {}, RequestKind::kBootp}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RequestKind, Names) {
  EXPECT_STREQ(RequestKindName(RequestKind::kBootp), "BOOTP");
  EXPECT_STREQ(RequestKindName(RequestKind::kDhcp), "DHCP");
}

}  // namespace
}  // namespace tarnwick::wire
