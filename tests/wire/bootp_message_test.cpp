#include "wire/bootp_message.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/bootp_frames.h"
#include "wire/boot_request.h"
#include "wire/reply.h"

namespace tarnwick::wire {
namespace {

struct ParseCase {
  const char* text;
  bool ok;
  MacAddress bytes;
};

class ParseMacTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseMacTest, FollowsStrtolRules) {
  const ParseCase& c = GetParam();
  MacAddress out{};
  EXPECT_EQ(ParseMac(c.text, out), c.ok) << '"' << c.text << '"';
  if (c.ok) {
    EXPECT_EQ(out, c.bytes) << '"' << c.text << '"';
  }
}

constexpr MacAddress k1a{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
constexpr MacAddress kAf{0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

INSTANTIATE_TEST_SUITE_P(
    Examples, ParseMacTest,
    ::testing::Values(
        // accepted
        ParseCase{"00:1a:2b:3c:4d:5e", true, k1a}, ParseCase{"00:1A:2B:3C:4D:5E", true, k1a},
        ParseCase{"0:1:2:3:4:5", true, {0, 1, 2, 3, 4, 5}}, ParseCase{"  00:1a:2b:3c:4d:5e", true, k1a},
        ParseCase{"00:1a:2b:3c:4d:5e ", true, k1a}, ParseCase{"00:1a:2b:3c:4d:5e:77", true, k1a},
        ParseCase{"0x0a:0x0b:0x0c:0x0d:0x0e:0x0f", true, kAf}, ParseCase{"0a: 0b: 0c: 0d: 0e: 0f", true, kAf},
        ParseCase{"000ff:1:2:3:4:5", true, {0xff, 1, 2, 3, 4, 5}},
        ParseCase{"+1:2:3:4:5:6", true, {1, 2, 3, 4, 5, 6}},          // strtol takes a sign
        ParseCase{"-0:1:2:3:4:5", true, {0, 1, 2, 3, 4, 5}},          // minus zero is not negative
        ParseCase{"00:1a:2b:3c:4d:5e\tzz", true, k1a},                // nothing after the end is read
        // refused
        ParseCase{"00-1a-2b-3c-4d-5e", false, {}}, ParseCase{"00:1a:2b:3c:4d", false, {}},
        ParseCase{"00:1a:2b:3c:4d:5ex", false, {}}, ParseCase{"100:1a:2b:3c:4d:5e", false, {}},
        ParseCase{"-1:1a:2b:3c:4d:5e", false, {}}, ParseCase{"gg:1a:2b:3c:4d:5e", false, {}},
        ParseCase{"a:b:c", false, {}}, ParseCase{"a:b:c:", false, {}}, ParseCase{"", false, {}},
        ParseCase{"0x:1:2:3:4:5", false, {}},            // "0x" without digits reads 0 and stops at x
        ParseCase{"00:1a:2b:3c:4d:", false, {}},         // sixth group empty
        ParseCase{"ffffffffffffffffffff:1:2:3:4:5", false, {}}));  // overflow is still above 255

TEST(ParseMac, LengthBelowSixFailsBeforeReading) {
  MacAddress out{};
  EXPECT_FALSE(ParseMac("00:1a:2b:3c:4d:5e", out, 5));
  EXPECT_TRUE(ParseMac("00:1a:2b:3c:4d:5e", out, 6));  // only the length rule looks at it
}

TEST(FormatMac, RoundTripsRandomBytes) {
  std::mt19937 random(12345);
  for (int i = 0; i < 1000; ++i) {
    MacAddress mac;
    for (auto& b : mac) b = static_cast<std::uint8_t>(random());
    const std::string text = FormatMac(mac);
    ASSERT_EQ(text.size(), 17u);
    MacAddress back{};
    ASSERT_TRUE(ParseMac(text, back)) << text;
    EXPECT_EQ(back, mac) << text;
  }
  EXPECT_EQ(FormatMac(k1a), "00:1a:2b:3c:4d:5e");
}

BootpMessage SampleRequest() {
  std::vector<std::uint8_t> bytes(BootpMessage::kSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  bytes[0] = kBootReply;  // stored requests already carry op 2
  std::copy(kMagicCookie.begin(), kMagicCookie.end(), bytes.begin() + BootpMessage::kVend);
  return BootpMessage::FromDatagram(bytes);
}

TEST(BuildReply, WritesExactlyTheAssignedFields) {
  const BootpMessage request = SampleRequest();
  const BootpMessage reply = BuildReply(request, Ipv4Address(192, 168, 77, 50), Ipv4Address(192, 168, 77, 1),
                                        Ipv4Address(255, 255, 255, 128), Ipv4Address(192, 168, 77, 254));
  const auto r = reply.bytes();
  const auto q = request.bytes();

  const std::vector<std::uint8_t> yiaddr{192, 168, 77, 50};  // 16: yiaddr
  const std::vector<std::uint8_t> siaddr{192, 168, 77, 1};   // 20: siaddr
  const std::vector<std::uint8_t> options{
      1,   4, 255, 255, 255, 128,  // 240: subnet mask option
      3,   4, 192, 168, 77,  254,  // 246: router option
      255,                         // 252: end
  };
  EXPECT_EQ(std::vector<std::uint8_t>(r.begin() + 16, r.begin() + 20), yiaddr);
  EXPECT_EQ(std::vector<std::uint8_t>(r.begin() + 20, r.begin() + 24), siaddr);
  EXPECT_EQ(std::vector<std::uint8_t>(r.begin() + 240, r.begin() + 253), options);

  for (std::size_t i = 0; i < BootpMessage::kSize; ++i) {
    const bool written = (i >= 16 && i < 24) || (i >= 240 && i < 253);
    if (!written) {
      EXPECT_EQ(r[i], q[i]) << "byte " << i << " should pass through";
    }
  }
  EXPECT_EQ(reply.op(), kBootReply);
  EXPECT_EQ(reply.xid(), request.xid());
}

TEST(BuildReply, ZeroVendorCookieGetsTheMagicCookie) {
  BootpMessage request;
  request.set_op(kBootReply);
  const BootpMessage reply = BuildReply(request, Ipv4Address(10, 0, 0, 6), Ipv4Address(10, 0, 0, 5),
                                        Ipv4Address(255, 0, 0, 0), Ipv4Address());
  const auto r = reply.bytes();
  EXPECT_EQ(std::vector<std::uint8_t>(r.begin() + 236, r.begin() + 240), (std::vector<std::uint8_t>{99, 130, 83, 99}));
  EXPECT_EQ(r[240], 1);
  EXPECT_EQ(r[242], 255);
  EXPECT_EQ(r[246], 3);
  EXPECT_EQ(r[252], 255);
  for (std::size_t i = 253; i < BootpMessage::kSize; ++i) EXPECT_EQ(r[i], 0) << i;
}

TEST(BuildReply, OtherCookieBytesPassThrough) {
  // Not all zero: the request's own bytes stay.
  const BootpMessage request =
      testing::BootpFrame{.cookie = {0, 0, 0, 1}, .options = std::vector<std::uint8_t>{}}.Message();
  const BootpMessage reply = BuildReply(request, {}, {}, {}, {});
  EXPECT_EQ(reply.bytes()[239], 1);
  EXPECT_EQ(reply.bytes()[236], 0);
}

// --- The BOOTP answer (ReplyTo) with DNS servers and a domain name: RFC 1497
// options in the 64-byte vendor area, only behind a cookie the client sent.

const DhcpLease kBootpLease{Ipv4Address(192, 168, 77, 50), Ipv4Address(192, 168, 77, 1),
                            Ipv4Address(255, 255, 255, 0), Ipv4Address(192, 168, 77, 254)};

// The BOOTP reply ReplyTo builds for a client's request of these bytes.
std::vector<std::uint8_t> BootpAnswer(const std::vector<std::uint8_t>& request, const NameService& nameService) {
  DhcpLease lease = kBootpLease;
  lease.nameService = nameService;
  const auto read = BootRequest::Parse(request);
  EXPECT_TRUE(read.has_value());
  const Reply reply = ReplyTo(*read, lease);
  EXPECT_EQ(reply.kind, ReplyKind::kBootp);
  return {reply.bytes.span().begin(), reply.bytes.span().end()};
}

// A BOOTREQUEST whose vendor area holds the cookie (or not) and then bytes of
// its own, so that what the reply keeps of them shows.
std::vector<std::uint8_t> BootpRequest(std::array<std::uint8_t, 4> cookie) {
  std::vector<std::uint8_t> options(BootpMessage::kSize - BootpMessage::kVendOptions, 0xa5);
  options[0] = testing::BootpFrame::kEndOption;  // the request's end option, its own bytes after it
  return testing::BootpFrame{.chaddr = {0x00, 0x1b, 0x1c, 0x0a, 0x00, 0x01}, .cookie = cookie, .options = options}
      .Bytes();
}

const NameService kTwoServersAndDomain{{Ipv4Address(192, 168, 77, 2), Ipv4Address(192, 168, 77, 3)}, "plant.example"};

TEST(BootpAnswer, WithoutNameServiceIsTheReplyWriteHasAlwaysSent) {
  for (const auto& cookie : {kMagicCookie, std::array<std::uint8_t, 4>{}, std::array<std::uint8_t, 4>{0, 0, 0, 1}}) {
    const auto request = BootpRequest(cookie);
    BootpMessage stored = BootpMessage::FromDatagram(request);
    stored.set_op(kBootReply);
    const BootpMessage built = BuildReply(stored, kBootpLease.address, kBootpLease.server, kBootpLease.mask,
                                          kBootpLease.router);
    EXPECT_EQ(BootpAnswer(request, {}), std::vector<std::uint8_t>(built.bytes().begin(), built.bytes().end()))
        << static_cast<int>(cookie[3]);
  }
}

TEST(BootpAnswer, DnsServersThenDomainFollowMaskAndRouterBehindTheClientsCookie) {
  const auto reply = BootpAnswer(BootpRequest(kMagicCookie), kTwoServersAndDomain);
  ASSERT_EQ(reply.size(), BootpMessage::kSize);
  std::vector<std::uint8_t> options{
      1,  4,  255, 255, 255, 0,                       // 240: subnet mask
      3,  4,  192, 168, 77,  254,                     // 246: router
      6,  8,  192, 168, 77,  2,   192, 168, 77, 3,    // 252: DNS servers, in the order given
      15, 13, 'p', 'l', 'a', 'n', 't', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e',  // 262: domain name
      255,                                            // 277: end
  };
  EXPECT_EQ(std::vector<std::uint8_t>(reply.begin() + BootpMessage::kVendOptions,
                                      reply.begin() + BootpMessage::kVendOptions + static_cast<std::ptrdiff_t>(options.size())),
            options);
  // The request's own bytes stay after the end option, as they always have.
  for (std::size_t i = BootpMessage::kVendOptions + options.size(); i < reply.size(); ++i) {
    EXPECT_EQ(reply[i], 0xa5) << i;
  }
}

TEST(BootpAnswer, NoNameServiceWithoutTheClientsOwnCookie) {
  // A zero cookie gets one, and mask and router, as ever; other cookie bytes
  // stay; neither client said it reads RFC 1048 options, so nothing more.
  for (const auto& cookie : {std::array<std::uint8_t, 4>{}, std::array<std::uint8_t, 4>{0, 0, 0, 1}}) {
    const auto request = BootpRequest(cookie);
    EXPECT_EQ(BootpAnswer(request, kTwoServersAndDomain), BootpAnswer(request, {})) << static_cast<int>(cookie[3]);
  }
}

// 60 bytes behind the cookie: mask and router take 12, two servers 10, the
// end 1; a domain name of up to 35 characters fits beside them, a longer one
// is left out whole, never cut.
TEST(BootpAnswer, WhatDoesNotFitTheVendorAreaIsLeftOutWhole) {
  const auto request = BootpRequest(kMagicCookie);
  const auto domainAt = BootpMessage::kVendOptions + 22;
  NameService fits = kTwoServersAndDomain;
  fits.domain = std::string(31, 'a') + ".com";  // 35
  auto reply = BootpAnswer(request, fits);
  EXPECT_EQ(reply[domainAt], 15);
  EXPECT_EQ(reply[domainAt + 1], 35);
  EXPECT_EQ(reply[BootpMessage::kSize - 1], 255) << "the end option in the last byte";

  NameService tooLong = fits;
  tooLong.domain = std::string(32, 'a') + ".com";  // 36
  reply = BootpAnswer(request, tooLong);
  EXPECT_EQ(reply[BootpMessage::kVendOptions + 12], 6) << "the DNS servers still go";
  EXPECT_EQ(reply[domainAt], 255) << "no domain name, the end option instead";

  // Without a router the same domain name finds room.
  DhcpLease noRouter = kBootpLease;
  noRouter.router.reset();
  noRouter.nameService = tooLong;
  const auto read = BootRequest::Parse(request);
  ASSERT_TRUE(read);
  const Reply answer = ReplyTo(*read, noRouter);
  EXPECT_EQ(answer.bytes.data[BootpMessage::kVendOptions + 16], 15);
  EXPECT_EQ(answer.bytes.size, BootpMessage::kSize);
}

TEST(BootpMessage, FromDatagramKeepsFirst300BytesAndZeroFills) {
  std::vector<std::uint8_t> longer(2000, 0xAB);
  EXPECT_EQ(BootpMessage::FromDatagram(longer).bytes()[299], 0xAB);
  const std::vector<std::uint8_t> one{1};
  const BootpMessage shortMessage = BootpMessage::FromDatagram(one);
  EXPECT_EQ(shortMessage.op(), 1);
  EXPECT_EQ(shortMessage.hardwareAddress(), (MacAddress{}));
  for (std::size_t i = 1; i < BootpMessage::kSize; ++i) EXPECT_EQ(shortMessage.bytes()[i], 0);
}

TEST(BootpMessage, AccessorsUseNetworkOrder) {
  BootpMessage m;
  m.set_ciaddr(Ipv4Address(10, 1, 2, 3));
  EXPECT_EQ(m.bytes()[12], 10);
  EXPECT_EQ(m.bytes()[15], 3);
  auto b = m.bytes();
  b[4] = 0x12, b[5] = 0x34, b[6] = 0x56, b[7] = 0x78;
  EXPECT_EQ(m.xid(), 0x12345678u);
  b[28] = 0xaa, b[33] = 0xff, b[34] = 0x11;  // byte 6 of chaddr is not part of the key
  EXPECT_EQ(m.hardwareAddress(), (MacAddress{0xaa, 0, 0, 0, 0, 0xff}));
}

// The frames every test and benchmark sends must be what a client sends, or
// the tests above prove nothing about real requests.
TEST(BootpFrame, HasTheFieldsOfAClientsRequestInNetworkOrder) {
  const std::vector<std::uint8_t> d = testing::BootpFrame{.xid = 0x12345678,
                                                          .flags = 0x8000,
                                                          .ciaddr = Ipv4Address(10, 1, 2, 3),
                                                          .chaddr = {0x02, 0, 0, 0xaa, 0xbb, 0xcc},
                                                          .options = std::vector<std::uint8_t>{53, 1, 1, 255}}
                                          .Bytes();
  ASSERT_EQ(d.size(), 300u);
  const std::vector<std::uint8_t> head{
      1, 1, 6, 0,              // op, htype, hlen, hops
      0x12, 0x34, 0x56, 0x78,  // xid
      0, 0, 0x80, 0,           // secs, flags: broadcast
      10, 1, 2, 3,             // ciaddr
  };
  EXPECT_EQ(std::vector<std::uint8_t>(d.begin(), d.begin() + 16), head);
  EXPECT_EQ(std::vector<std::uint8_t>(d.begin() + 28, d.begin() + 34),
            (std::vector<std::uint8_t>{0x02, 0, 0, 0xaa, 0xbb, 0xcc}));  // chaddr
  EXPECT_EQ(std::vector<std::uint8_t>(d.begin() + 236, d.begin() + 244),
            (std::vector<std::uint8_t>{99, 130, 83, 99, 53, 1, 1, 255}));  // cookie, options
  EXPECT_EQ(BootpMessage::FromDatagram(d).xid(), 0x12345678u);

  const testing::BootpFrame bare{.options = std::nullopt, .length = 8};
  EXPECT_EQ(bare.Bytes(), (std::vector<std::uint8_t>{1, 1, 6, 0, 1, 2, 3, 4}))  // cut off after the xid
      << "the default xid is 0x01020304";
  EXPECT_EQ(testing::BootpFrame{.options = std::nullopt}.Message().bytes()[236], 0) << "no cookie";
}

// The rest of the header, the cookie a client chose, and a datagram as long
// as its options (or as told, malformed options and all).
TEST(BootpFrame, EveryFieldInItsPlaceAndTheLengthTheOptionsNeed) {
  const std::vector<std::uint8_t> d = testing::BootpFrame{.hops = 3,
                                                          .secs = 0x0102,
                                                          .yiaddr = Ipv4Address(10, 0, 0, 8),
                                                          .siaddr = Ipv4Address(10, 0, 0, 9),
                                                          .giaddr = Ipv4Address(172, 16, 0, 1),
                                                          .chaddr = {2, 0, 0, 0xaa, 0xbb, 0xcc},
                                                          .chaddrTail = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                                                          .sname = "srv",
                                                          .file = "boot",
                                                          .cookie = {0, 0, 0, 1},
                                                          .options = std::vector<std::uint8_t>(70, 7)}
                                          .Bytes();
  ASSERT_EQ(d.size(), 310u) << "70 bytes of options: 240 + 70";
  EXPECT_EQ(d[3], 3) << "hops";
  EXPECT_EQ(std::vector<std::uint8_t>(d.begin() + 8, d.begin() + 10), (std::vector<std::uint8_t>{1, 2})) << "secs";
  EXPECT_EQ(std::vector<std::uint8_t>(d.begin() + 16, d.begin() + 28),
            (std::vector<std::uint8_t>{10, 0, 0, 8, 10, 0, 0, 9, 172, 16, 0, 1}));  // yiaddr, siaddr, giaddr
  EXPECT_EQ(std::vector<std::uint8_t>(d.begin() + 28, d.begin() + 44),
            (std::vector<std::uint8_t>{2, 0, 0, 0xaa, 0xbb, 0xcc, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));  // chaddr, all 16
  EXPECT_EQ(std::string(d.begin() + 44, d.begin() + 48), std::string("srv\0", 4));
  EXPECT_EQ(std::string(d.begin() + 108, d.begin() + 113), std::string("boot\0", 5));
  EXPECT_EQ(std::vector<std::uint8_t>(d.begin() + 236, d.begin() + 241), (std::vector<std::uint8_t>{0, 0, 0, 1, 7}));
  EXPECT_EQ(d.back(), 7);
  EXPECT_EQ(BootpMessage::FromDatagram(d).giaddr(), Ipv4Address(172, 16, 0, 1));

  const auto cut = testing::BootpFrame{.options = std::vector<std::uint8_t>{12, 200, 53}, .length = 242}.Bytes();
  EXPECT_EQ(std::vector<std::uint8_t>(cut.begin() + 236, cut.end()),
            (std::vector<std::uint8_t>{99, 130, 83, 99, 12, 200}))
      << "a length short of the options cuts them off";
  EXPECT_EQ(testing::BootpFrame{.length = 400}.Bytes().size(), 400u);
}

}  // namespace
}  // namespace tarnwick::wire
