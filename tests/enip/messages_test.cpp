// The EtherNet/IP messages as bytes: the requests built, and the one reader
// of replies against replies as OpENer sends them, with each field's
// boundary broken in turn.

#include "enip/messages.h"

#include <gtest/gtest.h>

#include <string>

#include "support/hex.h"

namespace tarnwick::enip {
namespace {

using testing::Hex;

// Checks the request builders byte for byte against expected hex. It also checks ParseReply
// against captured OpENer replies and against broken variants of them. The spaces in the hex
// strings only group fields. Cut and Appended derive truncated and overlong copies of a captured
// reply without touching its announced length. Each malformed case is matched by a fragment of the
// reader's error text.
constexpr SenderContext kContext{0x0d, 0x32, 0xe8, 0xa9, 0xd8, 0xc4, 0xed, 0xbb};

// `built` is what a builder returned; `expected` is the hex it must equal.
struct RequestCase {
  const char* name;
  Bytes built;
  const char* expected;
};

// Fields are little-endian, so session 0x11223344 is written 44332211 and length 0x18 as 1800. The
// length counts only what follows the 24-byte header. For the Get that is 16 bytes (interface
// handle, timeout, item count, two item headers) plus the 8-byte data item.
TEST(EnipRequests, AreBuiltByteForByte) {
  const std::uint8_t zero[4] = {0, 0, 0, 0};
  const std::uint8_t one[4] = {1, 0, 0, 0};
  // The Set's data item is 12 bytes: service, path size, six path bytes and the four-byte value.
  // That makes its length 0x1c.
  const RequestCase cases[] = {
      {"RegisterSession", RegisterSessionRequest(kContext),
       "6500 0400"             // command, length
       "00000000 00000000"     // session, status
       "0d32e8a9d8c4edbb"      // sender context
       "00000000"              // options
       "0100 0000"},           // protocol version 1, option flags
      {"UnRegisterSession", UnRegisterSessionRequest(0x11223344, kContext),
       "6600 0000 44332211 00000000 0d32e8a9d8c4edbb 00000000"},
      {"ListIdentity", ListIdentityRequest(kContext), "6300 0000 00000000 00000000 0d32e8a9d8c4edbb 00000000"},
      {"Get_Attribute_Single 0xF5/1/3", GetAttributeRequest(1, kContext, kConfigurationControl),
       "6f00 1800 01000000 00000000 0d32e8a9d8c4edbb 00000000"
       "00000000 0000 0200"    // interface handle, timeout, two items
       "0000 0000"             // null address item
       "b200 0800"             // unconnected data item, 8 bytes
       "0e 03 20f5 2401 3003"},  // service, path of 3 words: class, instance, attribute
      {"Set_Attribute_Single 0xF5/1/3 = 0", SetAttributeRequest(1, kContext, kConfigurationControl, zero),
       "6f00 1c00 01000000 00000000 0d32e8a9d8c4edbb 00000000"
       "00000000 0000 0200 0000 0000 b200 0c00"
       "10 03 20f5 2401 3003 00000000"},
      {"Set_Attribute_Single = 1", SetAttributeRequest(7, kContext, kConfigurationControl, one),
       "6f00 1c00 07000000 00000000 0d32e8a9d8c4edbb 00000000"
       "00000000 0000 0200 0000 0000 b200 0c00"
       "10 03 20f5 2401 3003 01000000"},
      // Values above 255 take the 16-bit segments, each with its pad byte.
      {"16-bit logical segments", GetAttributeRequest(1, kContext, {0x1234, 0x0100, 3}),
       "6f00 1c00 01000000 00000000 0d32e8a9d8c4edbb 00000000"
       "00000000 0000 0200 0000 0000 b200 0c00"
       "0e 05 2100 3412 2500 0001 3003"},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.built, Hex(c.expected));
  }
}

// Replies as OpENer 2.3 sent them (captured on the veth of the namespace tests).
const char* const kListIdentityReply =
    "6300 3100 00000000 00000000 0d32e8a9d8c4edbb 00000000"
    "0100"            // one item
    "0c00 2b00"       // identity item, 43 bytes
    "0100"            // encapsulation protocol version
    "0002 af12 c0a84f0a 0000000000000000"  // socket address: AF_INET, 44818, 192.168.79.10
    "0100 0c00 e9fd"  // vendor 1, device type 12, product code 65001
    "02 03 0000"      // revision 2.3, status
    "15cd5b07"        // serial number
    "09 4f70454e6572205043"  // "OpENer PC"
    "00";             // state
// A RegisterSession reply body is four bytes: protocol version, then option flags.
const char* const kRegisterReply = "6500 0400 01000000 00000000 0e32e8a9d8c4edbb 00000000 0100 0000";
const char* const kGetReply =
    "6f00 1800 01000000 00000000 0f32e8a9d8c4edbb 00000000"
    "00000000 0000 0200 0000 0000 b200 0800"
    "8e 00 00 00 02000000";  // reply to 0x0E, success, no additional status, the DWORD 2
const char* const kSetReply =
    "6f00 1400 01000000 00000000 1032e8a9d8c4edbb 00000000"
    "00000000 0000 0200 0000 0000 b200 0400"
    "90 00 00 00";
const char* const kRefusedSetReply =
    "6f00 1600 01000000 00000000 1032e8a9d8c4edbb 00000000"
    "00000000 0000 0200 0000 0000 b200 0600"
    "90 00 09 01 2a00";  // invalid attribute value, one word of additional status

// The identity item carries the sender's own socket address, read back as an Ipv4Address. Its 43
// bytes end with a length-prefixed name and a state byte.
TEST(EnipReplies, ListIdentityGivesTheIdentity) {
  const ParsedReply parsed = ParseReply(Hex(kListIdentityReply));
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_EQ(parsed.reply.command, kListIdentity);
  EXPECT_EQ(parsed.reply.context, kContext);
  ASSERT_TRUE(parsed.reply.identity);
  const Identity& id = *parsed.reply.identity;
  EXPECT_EQ(id.protocolVersion, 1);
  EXPECT_EQ(id.address, net::Ipv4Address(192, 168, 79, 10));
  EXPECT_EQ(id.vendorId, 1);
  EXPECT_EQ(id.deviceType, 12);
  EXPECT_EQ(id.productCode, 65001);
  EXPECT_EQ(id.revisionMajor, 2);
  EXPECT_EQ(id.revisionMinor, 3);
  EXPECT_EQ(id.serialNumber, 0x075bcd15u);
  EXPECT_EQ(id.productName, "OpENer PC");
  EXPECT_EQ(id.state, 0);
}

// Each name byte is taken as ISO 8859-1 and written as UTF-8, so the single byte 0xf6 becomes two.
// Item length 0x28 counts the name's 6 bytes, its length byte and the state.
TEST(EnipReplies, ProductNameInLatin1BecomesUtf8) {
  // A 6-byte name, "F" 0xf6 "rder" in ISO 8859-1: the item is 40 bytes.
  const ParsedReply parsed = ParseReply(Hex(
      "6300 2e00 00000000 00000000 0000000000000000 00000000 0100 0c00 2800"
      "0100 0002af12c0a84f0a0000000000000000 0100 0c00 e9fd 0203 0000 15cd5b07"
      "06 46f672646572 03"));
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_EQ(parsed.reply.identity->productName, "F\xc3\xb6rder");
  EXPECT_EQ(parsed.reply.identity->state, 3);
}

// A Get reply's data is the attribute's four bytes, while a successful Set carries none. A refused
// Set puts its word of additional status in additionalStatus and leaves data empty.
TEST(EnipReplies, SessionAndRouterRepliesAreRead) {
  const ParsedReply registered = ParseReply(Hex(kRegisterReply));
  ASSERT_TRUE(registered.ok()) << registered.error;
  EXPECT_EQ(registered.reply.session, 1u);
  EXPECT_EQ(registered.reply.protocolVersion, 1);

  const ParsedReply got = ParseReply(Hex(kGetReply));
  ASSERT_TRUE(got.ok()) << got.error;
  ASSERT_TRUE(got.reply.router);
  EXPECT_EQ(got.reply.router->service, 0x8e);
  EXPECT_EQ(got.reply.router->generalStatus, 0);
  EXPECT_EQ(got.reply.router->data, Hex("02000000"));

  const ParsedReply set = ParseReply(Hex(kSetReply));
  ASSERT_TRUE(set.ok()) << set.error;
  EXPECT_EQ(set.reply.router->service, 0x90);
  EXPECT_TRUE(set.reply.router->data.empty());

  const ParsedReply refused = ParseReply(Hex(kRefusedSetReply));
  ASSERT_TRUE(refused.ok()) << refused.error;
  EXPECT_EQ(refused.reply.router->generalStatus, 0x09);
  EXPECT_EQ(refused.reply.router->additionalStatus, std::vector<std::uint16_t>{0x002a});
  EXPECT_TRUE(refused.reply.router->data.empty());
}

// A header with a nonzero status and length 0 still parses, so the caller can read the refusal
// from `status`.
TEST(EnipReplies, AnEncapsulationRefusalNeedsNoBody) {
  const ParsedReply parsed = ParseReply(Hex("6500 0000 00000000 69000000 0e32e8a9d8c4edbb 00000000"));
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_EQ(parsed.reply.status, 0x69u);
}

// The size is 24 plus the header's length field. 0x18 gives 48, and 0x258 (600) gives 624. 0x259
// is over the 600-byte bound, so it gives nullopt, as does a buffer shorter than the header.
TEST(EnipReplies, MessageSizeComesFromTheHeaderAndIsBounded) {
  EXPECT_EQ(MessageSize(Hex(kGetReply)), std::optional<std::size_t>(48));
  EXPECT_EQ(MessageSize(Hex("6f00 5802 01000000 00000000 0000000000000000 00000000")), std::optional<std::size_t>(24 + 600));
  EXPECT_EQ(MessageSize(Hex("6f00 5902 01000000 00000000 0000000000000000 00000000")), std::nullopt);
  EXPECT_EQ(MessageSize(Hex("6f00 1800")), std::nullopt);  // not a whole header
}

struct BadReply {
  const char* name;
  Bytes bytes;
  const char* fault;  // part of the reader's error
};

// Drops the last `drop` bytes while the header still announces the full length.
Bytes Cut(const char* hex, std::size_t drop) {
  Bytes b = Hex(hex);
  b.resize(b.size() - drop);
  return b;
}

// Adds bytes after a reply without changing the length its header announces.
Bytes Appended(const char* hex, const char* more) {
  Bytes b = Hex(hex);
  const Bytes tail = Hex(more);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// Size is checked before the command. The HTTP text's bytes 2 and 3 ('T', 'P') read as the
// little-endian length 0x5054, far over 600. A SendRRData reply needs a null address item with no
// data, then an unconnected data item ending exactly at the message's end.
TEST(EnipReplies, MalformedRepliesAreRefused) {
  const BadReply cases[] = {
      {"empty", {}, "shorter than the 24-byte header"},
      {"half a header", Hex("6500 0400 01000000 00"), "shorter than the 24-byte header"},
      {"truncated: one byte short", Cut(kGetReply, 1), "announces 24 bytes but holds 23"},
      {"truncated identity", Cut(kListIdentityReply, 5), "announces 49 bytes but holds 44"},
      {"a byte more than announced", Appended(kGetReply, "00"), "announces 24 bytes but holds 25"},
      {"oversized: announces 601 bytes and holds them",
       Appended("6f00 5902 01000000 00000000 0000000000000000 00000000", std::string(601 * 2, '0').c_str()), "more than a reply holds"},
      {"garbage: an HTTP answer", Bytes{'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '4', '0', '0', ' ', 'B', 'a',
                                        'd', ' ', 'R', 'e', 'q', 'u', 'e', 's', 't', '\r', '\n', '\r', '\n'}, "more than a reply holds"},
      {"another command (ListServices)", Hex("0400 0000 00000000 00000000 0000000000000000 00000000"), "unexpected command 0x0004"},
      {"RegisterSession reply of 3 bytes", Hex("6500 0300 01000000 00000000 0000000000000000 00000000 010000"), "RegisterSession reply is not 4 bytes"},
      {"RegisterSession reply of 6 bytes",
       Hex("6500 0600 01000000 00000000 0000000000000000 00000000 0100 0000 0000"), "RegisterSession reply is not 4 bytes"},
      {"SendRRData shorter than its fixed part", Hex("6f00 0400 01000000 00000000 0000000000000000 00000000 00000000"), "shorter than its fixed part"},
      {"SendRRData with one item",
       Hex("6f00 0c00 01000000 00000000 0000000000000000 00000000 00000000 0000 0100 b200 0000"), "without a null address and an unconnected data item"},
      {"SendRRData items the wrong way round",
       Hex("6f00 1400 01000000 00000000 0000000000000000 00000000 00000000 0000 0200 b200 0400 8e000000 0000 0000"), "without a null address and an unconnected data item"},
      {"null address item with data",
       Hex("6f00 1600 01000000 00000000 0000000000000000 00000000 00000000 0000 0200 0000 0200 0000 b200 0400 "
           "8e000000"), "without a null address and an unconnected data item"},
      {"data item runs past the end",
       Hex("6f00 1800 01000000 00000000 0000000000000000 00000000 00000000 0000 0200 0000 0000 b200 0900 "
           "8e000000 02000000"), "item 2 runs past the end"},
      {"bytes after the items",
       Hex("6f00 1900 01000000 00000000 0000000000000000 00000000 00000000 0000 0200 0000 0000 b200 0800 "
           "8e000000 02000000 ff"), "1 bytes after the items"},
      {"item count far too high",
       Hex("6f00 0800 01000000 00000000 0000000000000000 00000000 00000000 0000 ffff"), "too many items"},
      {"router reply of 3 bytes",
       Hex("6f00 1300 01000000 00000000 0000000000000000 00000000 00000000 0000 0200 0000 0000 b200 0300 8e0000"), "shorter than 4 bytes"},
      {"router reply without the reply flag",
       Hex("6f00 1800 01000000 00000000 0000000000000000 00000000 00000000 0000 0200 0000 0000 b200 0800 "
           "0e000000 02000000"), "without the reply flag"},
      {"additional status runs past the end",
       Hex("6f00 1600 01000000 00000000 0000000000000000 00000000 00000000 0000 0200 0000 0000 b200 0600 "
           "90000902 2a00"), "additional status runs past the end"},
      {"ListIdentity without items", Hex("6300 0200 00000000 00000000 0000000000000000 00000000 0000"), "without an identity item"},
      {"ListIdentity with another item only",
       Hex("6300 0600 00000000 00000000 0000000000000000 00000000 0100 8600 0000"), "without an identity item"},
      {"identity item shorter than its fixed part",
       Hex("6300 0a00 00000000 00000000 0000000000000000 00000000 0100 0c00 0400 01000002"), "identity item shorter than"},
      {"product name longer than the item",
       Hex("6300 2e00 00000000 00000000 0000000000000000 00000000 0100 0c00 2800"
           "0100 0002af12c0a84f0a0000000000000000 0100 0c00 e9fd 0203 0000 15cd5b07"
           "0a 46f672646572 00"), "product name and state run past"},
  };
  for (const BadReply& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedReply parsed = ParseReply(c.bytes);
    EXPECT_FALSE(parsed.ok());
    EXPECT_NE(parsed.error.find(c.fault), std::string::npos) << parsed.error;
  }
}

}  // namespace
}  // namespace tarnwick::enip
