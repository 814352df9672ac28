/*
 * Tests for the DHCP side of the wire layer: the option walk (ReadDhcpOptions), the reply size
 * limit (MaxReplyPayload), the reply builders, the REQUEST decision (DecideRequest) and the DHCP
 * check (IsDhcpRequest). Every request is built as raw bytes with testing::BootpFrame. The
 * builders are reached only through BootRequest::Parse, so each reply test also runs the parse
 * that intake runs. OptionsOf walks a finished reply the way a client would, so tests can check
 * which options are present without fixing their byte positions.
 */
#include "wire/dhcp_message.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "support/bootp_frames.h"
#include "wire/boot_request.h"
#include "wire/reply.h"

namespace tarnwick::wire {
namespace {

// A 240-byte header with the cookie, then `options` as given, and nothing after them.
std::vector<std::uint8_t> WithOptions(std::vector<std::uint8_t> options) {
  // The frame is cut right after the options. Without an explicit length, BootpFrame pads short
  // options out to 300 bytes. For example, {53, 1, 1} gives a 243-byte datagram, so an option with
  // no end option really does reach the end of the data.
  const std::size_t length = BootpMessage::kVendOptions + options.size();
  return testing::BootpFrame{.options = std::move(options), .length = length}.Bytes();
}

// One walk case. The name becomes the test's suffix through the generator lambda, and expected is
// compared as a whole, so every field a case leaves unset must come out empty.
struct ReadCase {
  const char* name;
  std::vector<std::uint8_t> datagram;
  DhcpOptions expected;
};

class ReadOptionsTest : public ::testing::TestWithParam<ReadCase> {};

// Comparing the whole DhcpOptions shows both what was found and that nothing else was.
TEST_P(ReadOptionsTest, WalksTheOptionsWithinTheData) {
  EXPECT_EQ(ReadDhcpOptions(GetParam().datagram), GetParam().expected);
}

// The cookie's first byte wrong, the options as a DISCOVER's.
std::vector<std::uint8_t> NoCookie() {
  // These options would read as a DISCOVER, so the empty result in "no_cookie" comes only from the
  // cookie's wrong first byte.
  const std::vector<std::uint8_t> options{53, 1, 1, 255};
  return testing::BootpFrame{.cookie = {0, 130, 83, 99}, .options = options, .length = BootpMessage::kVendOptions + 4}
      .Bytes();
}

std::vector<std::uint8_t> OverloadWithOptionsInSname() {
  // Option 52 says sname holds options; they are not read.
  const std::vector<std::uint8_t> options{52, 1, 2, 255};
  // The sname bytes would read as message type 3 if the overload in option 52 were followed. The
  // expected empty result shows that only the vendor area is walked.
  return testing::BootpFrame{.sname = {53, 1, 3, '\xff'}, .options = options, .length = BootpMessage::kVendOptions + 4}
      .Bytes();
}

// Shared with ReadsPastThreeHundredBytes, which finds the same two addresses behind a long
// parameter list.
const Ipv4Address kServer(192, 168, 77, 1);
const Ipv4Address kWanted(192, 168, 77, 99);

// Worked values: in "all_four", 0x05dc is 1500; in the pad case, bytes 2 and 64 give 0x0240, which
// is 576. In "length_255_at_the_end", option 12 claims 255 bytes where three remain, so nothing is
// kept. In "wrong_lengths_ignored", type 53 with length 0, 54 with 3 and 57 with 1 are all
// dropped, and only option 50 with its proper length 4 stands. {242, 3} is where option 12's value
// lies: value offset 242 and length 3, just after its code at 240 and length at 241.
INSTANTIATE_TEST_SUITE_P(
    Walk, ReadOptionsTest,
    ::testing::Values(
        ReadCase{"all_four",
                 WithOptions({53, 1, 3, 54, 4, 192, 168, 77, 1, 50, 4, 192, 168, 77, 99, 57, 2, 0x05, 0xdc, 255}),
                 {DhcpType::kRequest, kServer, kWanted, 1500}},
        ReadCase{"pads_before_and_between", WithOptions({0, 0, 53, 1, 1, 0, 57, 2, 2, 64, 255}),
                 {DhcpType::kDiscover, {}, {}, 576}},
        ReadCase{"no_end_option_stops_at_the_data_end", WithOptions({53, 1, 1}), {DhcpType::kDiscover, {}, {}, {}}},
        ReadCase{"nothing_after_end_is_read", WithOptions({255, 53, 1, 1}), {}},
        ReadCase{"no_cookie", NoCookie(), {}},
        ReadCase{"shorter_than_the_cookie", std::vector<std::uint8_t>(239, 0), {}},
        ReadCase{"no_options_at_all", WithOptions({}), {}},
        ReadCase{"length_past_the_end_keeps_what_came_before", WithOptions({53, 1, 1, 54, 4, 192, 168}),
                 {DhcpType::kDiscover, {}, {}, {}}},
        ReadCase{"code_without_length_at_the_end", WithOptions({53, 1, 1, 54}), {DhcpType::kDiscover, {}, {}, {}}},
        ReadCase{"length_255_at_the_end", WithOptions({12, 255, 1, 2, 3}), {}},
        ReadCase{"wrong_lengths_ignored", WithOptions({53, 0, 54, 3, 1, 2, 3, 57, 1, 9, 50, 4, 192, 168, 77, 99, 255}),
                 {{}, {}, kWanted, {}}},
        // The one walk and the request's kind agree: DHCP, by its first byte.
        ReadCase{"message_type_of_two_bytes_read_by_its_first", WithOptions({53, 2, 1, 1, 255}),
                 {DhcpType::kDiscover, {}, {}, {}}},
        ReadCase{"other_options_skipped_or_located", WithOptions({12, 3, 'a', 'b', 'c', 61, 0, 53, 1, 4, 255}),
                 {DhcpType::kDecline, {}, {}, {}, OptionBytes{242, 3}}},
        ReadCase{"overload_not_followed", OverloadWithOptionsInSname(), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each expected payload is the stated size less 28, with an absent size, or one below 576, counted
// as 576. So 1500 gives 1472, 65535 gives 65507, and 0 or 400 give 548.
TEST(MaxReplyPayloadTest, FollowsOption57AboveTheLegalMinimum) {
  const std::vector<std::pair<std::optional<std::uint16_t>, std::size_t>> cases{
      {std::nullopt, 548}, {576, 548}, {1500, 1472}, {400, 548}, {0, 548}, {65535, 65507}};
  for (const auto& [stated, payload] : cases) {
    DhcpOptions options;
    options.maxMessageSize = stated;
    // -1 in the message marks the case with no option 57.
    EXPECT_EQ(MaxReplyPayload(options), payload) << (stated ? *stated : -1);
  }
}

// A DISCOVER with every header field the reply copies or clears set to something.
testing::BootpFrame DiscoverFrame() {
  // Every field is nonzero so that each one the reply copies, clears or overwrites shows in the
  // expected bytes. Option 57 states 0x0240, which is 576.
  return {.hops = 3,
          .xid = 0xdeadbeef,
          .secs = 9,
          .flags = 0x8000,  // broadcast
          .ciaddr = Ipv4Address(10, 0, 0, 7),
          .yiaddr = Ipv4Address(10, 0, 0, 8),
          .siaddr = Ipv4Address(10, 0, 0, 9),
          .giaddr = Ipv4Address(172, 16, 0, 1),
          .chaddr = {2, 0, 0, 0xaa, 0xbb, 0xcc},
          .chaddrTail = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
          .sname = "x",
          .file = "y",
          .options = std::vector<std::uint8_t>{53, 1, 1, 57, 2, 0x02, 0x40, 255}};
}
// 300 bytes, since the options are short.
std::vector<std::uint8_t> Discover() { return DiscoverFrame().Bytes(); }

// Address, server, mask and router in that order. The /25 mask makes the mask option's last byte
// 128, which cannot be mistaken for a default.
const DhcpLease kLease{Ipv4Address(192, 168, 77, 50), Ipv4Address(192, 168, 77, 1), Ipv4Address(255, 255, 255, 128),
                       Ipv4Address(192, 168, 77, 254)};

// The builders take a request as read at intake; these take its bytes.
std::vector<std::uint8_t> Build(const std::vector<std::uint8_t>& request, DhcpType type, const DhcpLease& lease) {
  const auto read = BootRequest::Parse(request);
  EXPECT_TRUE(read.has_value());
  const ReplyBytes reply = BuildDhcpReply(*read, type, lease);
  return {reply.span().begin(), reply.span().end()};
}
// The INFORM answer. Its builder takes no reply type.
std::vector<std::uint8_t> BuildAck(const std::vector<std::uint8_t>& request, const DhcpLease& lease) {
  const auto read = BootRequest::Parse(request);
  EXPECT_TRUE(read.has_value());
  const ReplyBytes reply = BuildInformAck(*read, lease);
  return {reply.span().begin(), reply.span().end()};
}

// What every reply to Discover() starts with, given ciaddr, yiaddr and siaddr.
std::vector<std::uint8_t> ExpectedHeader(std::vector<std::uint8_t> addresses) {
  // 300 zero bytes, the size every reply here has while its options fit.
  std::vector<std::uint8_t> e(300, 0);
  // hops and secs come back zero, while xid and flags are copied from the request.
  std::vector<std::uint8_t> header{
      2, 1, 6, 0,              // op BOOTREPLY, htype, hlen, hops 0
      0xde, 0xad, 0xbe, 0xef,  // xid of the request
      0, 0, 0x80, 0,           // secs 0, flags of the request
  };
  // Only these twelve bytes differ between an OFFER, an ACK and a NAK's header.
  header.insert(header.end(), addresses.begin(), addresses.end());  // ciaddr, yiaddr, siaddr
  const std::vector<std::uint8_t> rest{
      172, 16, 0, 1,                                               // giaddr of the request
      2, 0, 0, 0xaa, 0xbb, 0xcc, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,  // chaddr of the request
  };
  header.insert(header.end(), rest.begin(), rest.end());
  std::copy(header.begin(), header.end(), e.begin());
  // sname and file stay zero even though the request carried "x" and "y", so the reply clears
  // them.
  std::copy(kMagicCookie.begin(), kMagicCookie.end(), e.begin() + BootpMessage::kVend);  // sname, file empty
  return e;
}

TEST(BuildDhcpReplyTest, OfferFieldByField) {
  auto expected = ExpectedHeader({
      0, 0, 0, 0,        // ciaddr 0
      192, 168, 77, 50,  // yiaddr: the typed address
      192, 168, 77, 1,   // siaddr: the server
  });
  // 255 repeated four times is 0xffffffff, the infinite lease time. T1 and T2 use the same value
  // so a client never renews or rebinds.
  const std::vector<std::uint8_t> options{
      53, 1, 2,                    // DHCPOFFER
      54, 4, 192, 168, 77, 1,      // server identifier
      51, 4, 255, 255, 255, 255,   // lease time: infinite
      58, 4, 255, 255, 255, 255,   // T1: infinite, never renews
      59, 4, 255, 255, 255, 255,   // T2: infinite, never rebinds
      1, 4, 255, 255, 255, 128,    // subnet mask
      3, 4, 192, 168, 77, 254,     // router
      255,                         // end
  };
  std::copy(options.begin(), options.end(), expected.begin() + BootpMessage::kVendOptions);
  EXPECT_EQ(Build(Discover(), DhcpType::kOffer, kLease), expected);
}

// The only header difference from the OFFER is ciaddr, copied from the request's 10.0.0.7.
TEST(BuildDhcpReplyTest, AckKeepsTheRequestsCiaddr) {
  auto expected = ExpectedHeader({
      10, 0, 0, 7,       // ciaddr of the request
      192, 168, 77, 50,  // yiaddr
      192, 168, 77, 1,   // siaddr
  });
  const std::vector<std::uint8_t> options{
      53, 1, 5, 54, 4, 192, 168, 77, 1, 51, 4, 255, 255, 255, 255, 58, 4, 255, 255, 255, 255, 59, 4, 255, 255, 255, 255,
      1, 4, 255, 255, 255, 128, 3, 4, 192, 168, 77, 254, 255,
  };
  std::copy(options.begin(), options.end(), expected.begin() + BootpMessage::kVendOptions);
  EXPECT_EQ(Build(Discover(), DhcpType::kAck, kLease), expected);
}

TEST(BuildDhcpReplyTest, NakCarriesNoAddressesAndNoLease) {
  // All three address fields are zero, even though the request's ciaddr was 10.0.0.7.
  auto expected = ExpectedHeader(std::vector<std::uint8_t>(12, 0));  // ciaddr, yiaddr, siaddr 0
  const std::vector<std::uint8_t> options{
      53, 1, 6,                // DHCPNAK
      54, 4, 192, 168, 77, 1,  // server identifier
      255,                     // end
  };
  std::copy(options.begin(), options.end(), expected.begin() + BootpMessage::kVendOptions);
  EXPECT_EQ(Build(Discover(), DhcpType::kNak, kLease), expected);
}

// RFC 2131 4.3.2: a NAK through a relay carries the broadcast bit, or the
// relay sends it to a client address the refused client does not have.
TEST(BuildDhcpReplyTest, RelayedNakSetsTheBroadcastBit) {
  auto request = DiscoverFrame();
  request.flags = 0;  // the client did not ask for a broadcast
  const auto relayed = Build(request.Bytes(), DhcpType::kNak, kLease);
  // Byte 10 is the high byte of flags, and 0x80 there is the 0x8000 broadcast bit.
  EXPECT_EQ(relayed[10], 0x80);
  EXPECT_EQ(relayed[11], 0);
  EXPECT_EQ(Build(request.Bytes(), DhcpType::kOffer, kLease)[10], 0) << "other replies keep the client's flags";
  // With giaddr zero the NAK is not relayed, so the client's zero flags stay.
  request.giaddr = {};  // not relayed
  EXPECT_EQ(Build(request.Bytes(), DhcpType::kNak, kLease)[10], 0);
}

// The "below the legal minimum" case states 0x0100, which is 256. The check against
// MaxReplyPayload holds because 300 is under the 548 floor.
TEST(BuildDhcpReplyTest, AlwaysThreeHundredBytesWhateverTheRequestsSizeOrMaximum) {
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases{
      {"576", WithOptions({53, 1, 1, 57, 2, 0x02, 0x40, 255})},
      {"1500", WithOptions({53, 1, 1, 57, 2, 0x05, 0xdc, 255})},
      {"below the legal minimum", WithOptions({53, 1, 1, 57, 2, 0x01, 0x00, 255})},
      {"absent, short request", WithOptions({53, 1, 1, 255})},
      {"absent, long request",
       testing::BootpFrame{.options = std::vector<std::uint8_t>{53, 1, 1, 255}, .length = 600}.Bytes()}};
  for (const auto& [name, request] : cases) {
    for (const DhcpType type : {DhcpType::kOffer, DhcpType::kAck, DhcpType::kNak}) {
      const auto reply = Build(request, type, kLease);
      EXPECT_EQ(reply.size(), BootpMessage::kSize) << name;
      EXPECT_LE(reply.size(), MaxReplyPayload(ReadDhcpOptions(request))) << name;
      // Reading the reply back with the request reader shows the reply carries a cookie and a
      // well-formed option 53.
      EXPECT_EQ(ReadDhcpOptions(reply).messageType, type) << name;
    }
  }
}

// The options of a reply, code to value, walked as a client walks them.
std::map<int, std::vector<std::uint8_t>> OptionsOf(const std::vector<std::uint8_t>& reply) {
  // A repeated code keeps the last value seen. A pad byte (0) is stepped over alone, and the walk
  // stops at 255 or at the end of the reply.
  std::map<int, std::vector<std::uint8_t>> found;
  for (std::size_t at = BootpMessage::kVendOptions; at < reply.size() && reply[at] != 255;) {
    if (reply[at] == 0) {
      ++at;
      continue;
    }
    // Records a failure when an option's length reaches beyond the reply.
    EXPECT_LE(at + 2 + reply[at + 1], reply.size()) << "an option runs past the reply";
    found[reply[at]].assign(reply.begin() + static_cast<std::ptrdiff_t>(at + 2),
                            reply.begin() + static_cast<std::ptrdiff_t>(at + 2 + reply[at + 1]));
    // Steps over the code byte, the length byte and the value.
    at += 2 + std::size_t{reply[at + 1]};
  }
  return found;
}

TEST(BuildDhcpReplyTest, OptionsFollowTheLeaseAndTheRequest) {
  const std::vector<std::uint8_t> clientId{1, 0x02, 0, 0, 0xaa, 0xbb, 0xcc};
  const auto withId =
      testing::BootpFrame{.options = std::vector<std::uint8_t>{53, 1, 1, 61, 7, 1, 0x02, 0, 0, 0xaa, 0xbb, 0xcc, 255}}
          .Bytes();  // 300 bytes
  DhcpLease noRouter = kLease;
  noRouter.router.reset();
  DhcpLease zeroRouter = kLease;
  zeroRouter.router = Ipv4Address();
  DhcpLease named = kLease;
  named.hostName = "pump-07";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> request;
    DhcpType type;
    DhcpLease lease;
    std::set<int> present;
    std::set<int> absent;
  };
  // Option 12 appears only when the lease has a host name. Option 61 appears only when the request
  // sent one, and it is echoed even in a NAK, which carries no mask, router or lease times.
  const std::vector<Case> cases{
      {"offer without router", Discover(), DhcpType::kOffer, noRouter, {53, 54, 51, 58, 59, 1}, {3, 12, 61}},
      {"ack with router 0.0.0.0", Discover(), DhcpType::kAck, zeroRouter, {51, 1}, {3}},
      {"host name", Discover(), DhcpType::kAck, named, {3, 12}, {61}},
      {"client id echoed", withId, DhcpType::kOffer, kLease, {61}, {12}},
      {"client id echoed in a nak", withId, DhcpType::kNak, kLease, {53, 54, 61}, {1, 3, 51, 58, 59}},
  };
  for (const Case& c : cases) {
    const auto options = OptionsOf(Build(c.request, c.type, c.lease));
    for (int code : c.present) EXPECT_TRUE(options.contains(code)) << c.name << ": option " << code;
    for (int code : c.absent) EXPECT_FALSE(options.contains(code)) << c.name << ": option " << code;
  }
  EXPECT_EQ(OptionsOf(Build(Discover(), DhcpType::kAck, named))[12],
            (std::vector<std::uint8_t>{'p', 'u', 'm', 'p', '-', '0', '7'}));
  EXPECT_EQ(OptionsOf(Build(withId, DhcpType::kOffer, kLease))[61], clientId);
}

// By the options the other tests show, this reply needs 39 bytes of fixed options, 65 for the host
// name, 202 for the client identifier and 1 for the end, 307 in all. 240 + 307 is 547, one byte
// under the limit.
TEST(BuildDhcpReplyTest, GrowsPastThreeHundredBytesUpToTheClientsMaximum) {
  DhcpLease named = kLease;
  named.hostName = std::string(63, 'h');
  // Code 61, length 200, and a type byte of 1, padded with 0x42 to 202 bytes in all.
  std::vector<std::uint8_t> longId{61, 200, 1};
  longId.resize(202, 0x42);
  auto options = std::vector<std::uint8_t>{53, 1, 1};
  options.insert(options.end(), longId.begin(), longId.end());
  options.push_back(255);
  // 240 + 3 + 202 + 1 = 446 bytes.
  const auto request = WithOptions(options);  // no option 57: 548 bytes at most

  const auto reply = Build(request, DhcpType::kOffer, named);
  EXPECT_GT(reply.size(), BootpMessage::kSize) << "the options need more than 300 bytes";
  EXPECT_LE(reply.size(), 548u);
  const auto found = OptionsOf(reply);
  EXPECT_EQ(found.at(12).size(), 63u);
  EXPECT_EQ(found.at(61).size(), 200u);
  // The reply is cut right after the end option, not padded to a fixed size.
  EXPECT_EQ(reply.back(), 255) << "cut right after the end option";
}

// Options 6 and 15 come after everything a reply carried before them.
TEST(BuildDhcpReplyTest, OfferWithDnsServersAndDomainName) {
  DhcpLease lease = kLease;
  lease.nameService = {{Ipv4Address(192, 168, 77, 2), Ipv4Address(10, 0, 0, 53)}, "plant.example"};
  auto expected = ExpectedHeader({0, 0, 0, 0, 192, 168, 77, 50, 192, 168, 77, 1});
  // 27 + 12 + 10 + 15 + 1 = 65 bytes, so the reply is 305 bytes long.
  const std::vector<std::uint8_t> options{
      53, 1, 2, 54, 4, 192, 168, 77, 1, 51, 4, 255, 255, 255, 255, 58, 4, 255, 255, 255, 255, 59, 4, 255, 255, 255, 255,
      1, 4, 255, 255, 255, 128, 3, 4, 192, 168, 77, 254,
      6, 8, 192, 168, 77, 2, 10, 0, 0, 53,                                      // DNS servers, in the order given
      15, 13, 'p', 'l', 'a', 'n', 't', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e',  // domain name
      255,
  };
  // 65 bytes of options: the reply grows past 300 bytes to hold them.
  expected.resize(BootpMessage::kVendOptions + options.size());
  std::copy(options.begin(), options.end(), expected.begin() + BootpMessage::kVendOptions);
  EXPECT_EQ(Build(Discover(), DhcpType::kOffer, lease), expected);
}

TEST(BuildDhcpReplyTest, NameServiceGoesWithEveryReplyButTheNak) {
  DhcpLease lease = kLease;
  lease.nameService = {{Ipv4Address(192, 168, 77, 2)}, "plant.example"};
  DhcpLease onlyDomain = kLease;
  // A domain only, 5 bytes long, so option 15 is present and option 6 is not.
  onlyDomain.nameService.domain = "plant";
  DhcpLease onlyServer = kLease;
  onlyServer.nameService.servers = {Ipv4Address(192, 168, 77, 3)};
  const std::vector<std::uint8_t> oneServer{192, 168, 77, 2};
  for (const DhcpType type : {DhcpType::kOffer, DhcpType::kAck}) {
    const auto options = OptionsOf(Build(Discover(), type, lease));
    EXPECT_EQ(options.at(6), oneServer);
    EXPECT_EQ(options.at(15), (std::vector<std::uint8_t>{'p', 'l', 'a', 'n', 't', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e'}));
  }
  const auto inform = OptionsOf(BuildAck(Discover(), lease));
  EXPECT_EQ(inform.at(6), oneServer) << "an INFORM asks for just this";
  EXPECT_TRUE(inform.contains(15));
  const auto nak = OptionsOf(Build(Discover(), DhcpType::kNak, lease));
  EXPECT_FALSE(nak.contains(6));
  EXPECT_FALSE(nak.contains(15));
  EXPECT_FALSE(OptionsOf(Build(Discover(), DhcpType::kAck, onlyDomain)).contains(6));
  EXPECT_EQ(OptionsOf(Build(Discover(), DhcpType::kAck, onlyDomain)).at(15).size(), 5u);
  EXPECT_FALSE(OptionsOf(Build(Discover(), DhcpType::kAck, onlyServer)).contains(15));
  // None set: the reply is the one the lease without them gets.
  EXPECT_EQ(Build(Discover(), DhcpType::kAck, DhcpLease{kLease.address, kLease.server, kLease.mask, kLease.router, {},
                                                        NameService{}}),
            Build(Discover(), DhcpType::kAck, kLease));
}

// Within a client's 548 bytes, a long host name and client identifier come
// first; a domain name that no longer fits is left out whole, the DNS
// servers still go.
TEST(BuildDhcpReplyTest, DomainNameThatDoesNotFitIsLeftOutWhole) {
  // The domain is 60 + 1 + 60 = 121 characters, so option 15 needs 123 bytes. The other options
  // take 39 + 65 + 152 + 6 + 1 = 263 bytes, and 240 + 263 = 503 leaves 45 bytes under 548.
  DhcpLease lease = kLease;
  lease.hostName = std::string(63, 'h');
  lease.nameService = {{Ipv4Address(192, 168, 77, 2)}, std::string(60, 'd') + "." + std::string(60, 'e')};
  std::vector<std::uint8_t> options{53, 1, 1, 61, 150, 1};
  // Code 61, length 150 and type 1, then 0x42 up to 152 bytes for the whole option.
  options.resize(3 + 152, 0x42);
  options.push_back(255);
  const auto reply = Build(WithOptions(options), DhcpType::kOffer, lease);
  EXPECT_LE(reply.size(), 548u);
  const auto found = OptionsOf(reply);
  EXPECT_EQ(found.at(61).size(), 150u);
  EXPECT_EQ(found.at(12).size(), 63u);
  EXPECT_EQ(found.at(6).size(), 4u);
  EXPECT_FALSE(found.contains(15)) << "121 bytes would run past 548";
  // A client that takes 1500 bytes gets it.
  options.insert(options.begin() + 3, {57, 2, 0x05, 0xdc});
  EXPECT_EQ(OptionsOf(Build(WithOptions(options), DhcpType::kOffer, lease)).at(15).size(), 121u);
}

TEST(BuildDhcpReplyTest, InformAckCarriesNoLease) {
  // Built from a DISCOVER's bytes, so the INFORM builder does not check the request's message
  // type.
  const auto reply = BuildAck(Discover(), kLease);
  const BootpMessage header = BootpMessage::FromDatagram(reply);
  // ciaddr is kept and yiaddr stays zero. The mask still goes, but no lease time, T1 or T2 does.
  EXPECT_EQ(header.ciaddr(), Ipv4Address(10, 0, 0, 7));
  EXPECT_EQ(header.yiaddr(), Ipv4Address());
  const auto options = OptionsOf(reply);
  EXPECT_EQ(options.at(53), std::vector<std::uint8_t>{5});
  EXPECT_TRUE(options.contains(1));
  for (int code : {51, 58, 59}) EXPECT_FALSE(options.contains(code)) << code;
}

// Host name, parameter list, vendor class and client identifier: read in
// the same walk, found where they lie, and handed on as sent.
TEST(ReadDhcpOptionsTest, LocatesTheOptionsThatDescribeTheDevice) {
  // Each value offset is its option's start plus 2. Host name at 240 puts its value at 242, and
  // the options that follow start at 248, 253 and 260.
  const auto request = WithOptions({12, 4, 'p', 'u', 'm', 'p',      // host name at 242
                                    55, 3, 1, 3, 6,                 // parameter list at 248
                                    60, 5, 'l', 'w', 'I', 'P', '2',  // vendor class at 253
                                    61, 3, 1, 0xaa, 0xbb,           // client identifier at 260
                                    53, 1, 1, 255});
  const DhcpOptions read = ReadDhcpOptions(request);
  EXPECT_EQ(read.hostName, (OptionBytes{242, 4}));
  EXPECT_EQ(read.parameterList, (OptionBytes{248, 3}));
  EXPECT_EQ(read.vendorClass, (OptionBytes{253, 5}));
  EXPECT_EQ(read.clientIdentifier, (OptionBytes{260, 3}));
  // value() turns a located OptionBytes back into the request's own bytes.
  const auto parsed = BootRequest::Parse(request);
  ASSERT_TRUE(parsed);
  auto text = [](std::span<const std::uint8_t> v) { return std::string(v.begin(), v.end()); };
  EXPECT_EQ(text(parsed->value(parsed->options().hostName)), "pump");
  EXPECT_EQ(text(parsed->value(parsed->options().vendorClass)), "lwIP2");
  EXPECT_EQ(parsed->value(parsed->options().parameterList).size(), 3u);
  EXPECT_EQ(parsed->value(parsed->options().clientIdentifier)[2], 0xbb);
  EXPECT_TRUE(parsed->value(OptionBytes{}).empty());
  // The span is cut at 250, and the vendor class at 253 lies beyond it, so the lookup gives empty
  // rather than reading past the span.
  EXPECT_TRUE(OptionValue(std::span(request).first(250), read.vendorClass).empty()) << "out of reach: none";
}

// 240 + 3 + 122 + 13 = 378 bytes, so the server identifier and requested address lie past byte
// 300, which BootpMessage keeps no further than.
TEST(ReadDhcpOptionsTest, ReadsPastThreeHundredBytes) {
  // A long parameter list first, then the server identifier and requested address.
  std::vector<std::uint8_t> options{53, 1, 3, 55, 120};
  for (int i = 1; i <= 120; ++i) options.push_back(static_cast<std::uint8_t>(i));
  options.insert(options.end(), {54, 4, 192, 168, 77, 1, 50, 4, 192, 168, 77, 99, 255});
  const auto request = WithOptions(options);
  ASSERT_GT(request.size(), 300u);
  const DhcpOptions read = ReadDhcpOptions(request);
  EXPECT_EQ(read.serverIdentifier, kServer);
  EXPECT_EQ(read.requestedAddress, kWanted);
}

struct DecideCase {
  const char* name;
  DhcpOptions options;
  Ipv4Address ciaddr;
  RequestAnswer expected;
};

TEST(DecideRequestTest, OneRuleForEveryState) {
  const Ipv4Address leased(192, 168, 77, 50);
  const Ipv4Address other(192, 168, 77, 60);
  const Ipv4Address otherServer(192, 168, 77, 2);
  // No router, and an empty name service. Only the address and server matter to the decision.
  const DhcpLease lease{leased, kServer, Ipv4Address(255, 255, 255, 0), std::nullopt, {}};
  auto make = [](std::optional<Ipv4Address> server, std::optional<Ipv4Address> requested) {
    DhcpOptions o;
    o.messageType = DhcpType::kRequest;
    o.serverIdentifier = server;
    o.requestedAddress = requested;
    return o;
  };
  // Selecting means a server identifier is present: another server's gets silence. Init-reboot
  // means a requested address and no server identifier. Renewing means only ciaddr. With none of
  // the three the answer is a NAK.
  const std::vector<DecideCase> cases{
      {"selecting ours", make(kServer, leased), {}, RequestAnswer::kAck},
      {"selecting ours, another address", make(kServer, other), {}, RequestAnswer::kNak},
      {"selecting another server", make(otherServer, leased), {}, RequestAnswer::kSilence},
      {"init-reboot, the address", make({}, leased), {}, RequestAnswer::kAck},
      {"init-reboot, an old address", make({}, other), {}, RequestAnswer::kNak},
      {"renewing the address", make({}, {}), leased, RequestAnswer::kAck},
      {"renewing an old address", make({}, {}), other, RequestAnswer::kNak},
      {"nothing named at all", make({}, {}), {}, RequestAnswer::kNak},
  };
  for (const DecideCase& c : cases) EXPECT_EQ(DecideRequest(c.options, c.ciaddr, lease), c.expected) << c.name;
}

TEST(IsDhcpRequestTest, NeedsCookieAndMessageType) {
  EXPECT_TRUE(IsDhcpRequest(WithOptions({53, 1, 1, 255})));
  // A cookie and options, but no option 53.
  EXPECT_FALSE(IsDhcpRequest(WithOptions({1, 4, 255, 255, 255, 0, 255})));
  EXPECT_FALSE(IsDhcpRequest(NoCookie()));
  // All zeros, so no cookie.
  EXPECT_FALSE(IsDhcpRequest(std::vector<std::uint8_t>(300, 0)));
}

}  // namespace
}  // namespace tarnwick::wire
