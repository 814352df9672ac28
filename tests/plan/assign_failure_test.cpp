// Why a Write or an automatic answer failed, in the words that Write's
// second line, the history, the relation list and commission share.

#include "plan/assign_failure.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::plan {
namespace {

using namespace std::chrono_literals;

// One reason under test: the name that becomes the gtest suffix, the failure built by one of
// AssignFailure's factories, and the exact sentence FailureText must return for it.
struct TextCase {
  // Read only by the name generator at the end of the instantiation, so each name must be unique
  // and made only of letters, digits and underscores, as gtest requires of parameter names.
  const char* name;
  AssignFailure failure;
  const char* text;
};

// Holds no state; each TEST_P body gets its case through GetParam.
class AssignFailureText : public ::testing::TestWithParam<TextCase> {};

// Three checks per reason: FailureText gives the sentence, FailedText is that same sentence behind
// "failed: ", and the sentence has no newline, so it fits on one line.
TEST_P(AssignFailureText, SaysWhyInOneLine) {
  EXPECT_EQ(FailureText(GetParam().failure), GetParam().text);
  EXPECT_EQ(FailedText(GetParam().failure), std::string("failed: ") + GetParam().text);
  EXPECT_EQ(FailureText(GetParam().failure).find('\n'), std::string::npos);
}

// The expected texts show these MACs lower-case and colon-separated, such as 02:00:00:00:00:09.
constexpr wire::MacAddress kServerMac{0x02, 0x00, 0x00, 0x00, 0x00, 0x09};
constexpr wire::MacAddress kHolder{0x02, 0x00, 0x00, 0x11, 0x22, 0x33};

// Durations are shown to a tenth of a second with no trailing ".0": 2500 ms gives "2.5 s", 4980 ms
// rounds to "5 s", and 10 s gives "10 s". Optional parts drop out of the sentence: with no MAC the
// parenthesized MAC is left off, and OtherAddress({}) ends without an address.
INSTANTIATE_TEST_SUITE_P(
    Reasons, AssignFailureText,
    ::testing::Values(
        TextCase{"no_request", AssignFailure::NoRequest(10s), "the device did not ask again within 10 s"},
        TextCase{"no_request_in_part_of_a_second", AssignFailure::NoRequest(2500ms),
                 "the device did not ask again within 2.5 s"},
        TextCase{"to_a_tenth_of_a_second", AssignFailure::Silent(4980ms),
                 "the device does not answer ARP at the address within 5 s"},
        TextCase{"declined", AssignFailure::Declined(),
                 "the device declined the address (another device answers for it)"},
        TextCase{"other_server_with_its_mac", AssignFailure::OtherServer({192, 168, 77, 9}, kServerMac),
                 "the device chose the DHCP server 192.168.77.9 (MAC 02:00:00:00:00:09)"},
        TextCase{"other_server_unknown_mac", AssignFailure::OtherServer({192, 168, 77, 9}, std::nullopt),
                 "the device chose the DHCP server 192.168.77.9"},
        TextCase{"other_address", AssignFailure::OtherAddress({10, 1, 1, 1}),
                 "the device asked for another address (10.1.1.1)"},
        TextCase{"other_address_unnamed", AssignFailure::OtherAddress({}), "the device asked for another address"},
        TextCase{"took_but_silent", AssignFailure::TookButSilent(15s),
                 "the device took the address but does not answer ARP at it within 15 s"},
        TextCase{"silent", AssignFailure::Silent(15s), "the device does not answer ARP at the address within 15 s"},
        TextCase{"held", AssignFailure::Held(kHolder),
                 "the address is held by another device (MAC 02:00:00:11:22:33)"},
        TextCase{"held_by_unknown", AssignFailure::Held(std::nullopt), "the address is held by another device"},
        TextCase{"check_failed", AssignFailure::CheckFailed(net::ErrorKind::kPermissionDenied),
                 "the ARP check could not run (permission denied)"},
        TextCase{"send_failed", AssignFailure::SendFailed(), "the reply could not be sent"},
        TextCase{"receive_failed", AssignFailure::ReceiveFailed(), "port 67 could not be read"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::plan
