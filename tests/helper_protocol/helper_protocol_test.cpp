// The helper's request and answer encoding: every field at its byte, and the
// strict parser refusing anything but a well-formed request.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper_protocol/helper_protocol.h"

namespace tarnwick::helper {
namespace {

// Every field gets a distinct non-zero value, so a byte written at the wrong offset shows up
// against the expected array. The id 0x01020304 has four different bytes, so its byte order is
// visible too.
Request Probe() {
  Request r;
  r.kind = Command::kArpProbe;
  r.id = 0x01020304;
  r.device = "veth0";
  r.target = {192, 168, 77, 50};
  r.sender = {192, 168, 77, 1};
  r.timeoutMs = 3000;
  return r;
}

// Only kind, id and device are set. Target, sender and time-out keep their defaults, which the
// refusal cases below require to stay empty for the socket kind.
Request Socket() {
  Request r;
  r.kind = Command::kBootpSocket;
  r.id = 7;
  r.device = "eth0";
  return r;
}

TEST(HelperProtocol, ProbeRequestHasEveryFieldAtItsByte) {
  // Offsets follow from the field widths: kind 0, id 1..4 (big-endian), device 5..20, target
  // 21..24, sender 25..28, time-out 29..30, reserved 31. The time-out is big-endian too: 3000 =
  // 0x0bb8.
  const RequestBytes expected = {
      2,                                              // kind: ARP probe
      0x01, 0x02, 0x03, 0x04,                         // request id
      'v', 'e', 't', 'h', '0', 0, 0, 0, 0, 0, 0, 0,   // device, NUL padded
      0, 0, 0, 0,                                     //   (16 bytes in all)
      192, 168, 77, 50,                               // target
      192, 168, 77, 1,                                // sender
      0x0b, 0xb8,                                     // time-out: 3000 ms
      0,                                              // reserved
  };
  static_assert(sizeof(RequestBytes) == 32);
  EXPECT_EQ(EncodeRequest(Probe()), expected);
}

TEST(HelperProtocol, WellFormedRequestsComeBackAsTheyWere) {
  Request everyDevice = Socket();
  everyDevice.device.clear();
  Request longestName = Probe();
  // Fifteen characters plus the NUL terminator fill the 16-byte device field exactly, so this is
  // the longest name that round-trips.
  longestName.device = "abcdefghijklmno";  // 15 bytes
  Request bounds = Probe();
  bounds.timeoutMs = kMaxProbeTimeoutMs;
  Request shortest = Probe();
  shortest.timeoutMs = kMinProbeTimeoutMs;
  // Each request must survive encode-then-parse unchanged. The set covers an empty device for the
  // socket kind, the longest name, and both ends of the probe time-out range.
  for (const Request& r : {Probe(), Socket(), everyDevice, longestName, bounds, shortest}) {
    const auto bytes = EncodeRequest(r);
    const auto parsed = ParseRequest(bytes);
    ASSERT_TRUE(parsed.has_value()) << r.device;
    EXPECT_EQ(*parsed, r);
  }
}

// The name is streamed into the failure message, so a failing case can be told apart from the
// others.
struct Refused {
  const char* name;
  std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> Bytes(const Request& r) {
  const auto b = EncodeRequest(r);
  return {b.begin(), b.end()};
}
// Works on a copy and overwrites one byte. at() throws on an offset past the end, so a wrong
// offset fails the test instead of writing out of bounds.
std::vector<std::uint8_t> With(std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}

TEST(HelperProtocol, RefusesEveryMalformedRequest) {
  Request zeroTimeout = Probe();
  zeroTimeout.timeoutMs = 0;
  Request longTimeout = Probe();
  longTimeout.timeoutMs = kMaxProbeTimeoutMs + 1;
  Request noDevice = Probe();
  noDevice.device.clear();
  Request noTarget = Probe();
  noTarget.target = {};
  Request noSender = Probe();
  noSender.sender = {};
  Request socketWithAddress = Socket();
  socketWithAddress.target = {10, 0, 0, 1};
  Request socketWithTimeout = Socket();
  socketWithTimeout.timeoutMs = 5;
  Request slash = Socket();
  slash.device = "../x";
  Request blank = Socket();
  blank.device = "eth 0";
  Request colon = Socket();
  colon.device = "eth0:1";

  std::vector<std::uint8_t> shortened = Bytes(Probe());
  shortened.pop_back();
  std::vector<std::uint8_t> oversized = Bytes(Probe());
  oversized.push_back(0);
  std::vector<std::uint8_t> unterminated = Bytes(Socket());
  // Overwrites all sixteen device bytes (offsets 5 through 20), so no NUL terminator is left in
  // the field.
  for (std::size_t i = 5; i < 21; ++i) unterminated[i] = 'a';

  // Offsets used here: 0 is the kind, 31 the reserved byte, 6 the second character of "eth0", and
  // 12 a padding byte after the NUL at offset 9.
  const Refused cases[] = {
      {"empty", {}},
      {"one byte short", shortened},
      {"one byte long", oversized},
      {"unknown kind", With(Bytes(Probe()), 0, 3)},
      {"kind zero", With(Bytes(Socket()), 0, 0)},
      {"reserved byte set", With(Bytes(Probe()), 31, 1)},
      {"time-out zero", Bytes(zeroTimeout)},
      {"time-out too long", Bytes(longTimeout)},
      {"probe without device", Bytes(noDevice)},
      {"probe without target", Bytes(noTarget)},
      {"probe without sender", Bytes(noSender)},
      {"socket with an address", Bytes(socketWithAddress)},
      {"socket with a time-out", Bytes(socketWithTimeout)},
      {"device name unterminated", unterminated},
      {"byte after the terminator", With(Bytes(Socket()), 12, 'x')},
      {"control byte in name", With(Bytes(Socket()), 6, '\n')},
      {"high byte in name", With(Bytes(Socket()), 6, 0xc3)},
      {"slash in name", Bytes(slash)},
      {"blank in name", Bytes(blank)},
      {"colon in name", Bytes(colon)},
  };
  for (const Refused& c : cases) {
    EXPECT_FALSE(ParseRequest(c.bytes).has_value()) << c.name;
  }
}

TEST(HelperProtocol, IdOfARefusedRequestIsReadWhenPresent) {
  // The kind byte is invalid (9), yet the id at offsets 1..4 is still read. Four bytes end before
  // offset 4, so the second buffer yields 0.
  EXPECT_EQ(RequestIdOf(With(Bytes(Probe()), 0, 9)), 0x01020304u);
  EXPECT_EQ(RequestIdOf(std::vector<std::uint8_t>{2, 0, 0, 1}), 0u);  // too short to hold one
}

TEST(HelperProtocol, AnswerHasEveryFieldAtItsByte) {
  Answer answer;
  answer.kind = Command::kArpProbe;
  answer.id = 0x0a0b0c0d;
  answer.error = -2;
  answer.hardwareAddress = HardwareAddress{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  // Kind at 0, id at 1..4, error at 5..8 as a big-endian two's-complement value (-2 is ff ff ff
  // fe), a presence flag at 9, MAC at 10..15.
  const AnswerBytes expected = {
      2,                                   // kind
      0x0a, 0x0b, 0x0c, 0x0d,              // request id
      0xff, 0xff, 0xff, 0xfe,              // error, signed
      1,                                   // a hardware address follows
      0x02, 0x11, 0x22, 0x33, 0x44, 0x55,  // hardware address
  };
  EXPECT_EQ(EncodeAnswer(answer), expected);
  EXPECT_EQ(ParseAnswer(expected), answer);
}

TEST(HelperProtocol, AnswerParserRefusesOddAnswers) {
  Answer plain;
  plain.kind = Command::kBootpSocket;
  plain.id = 3;
  const AnswerBytes good = EncodeAnswer(plain);
  ASSERT_EQ(ParseAnswer(good), plain);

  // The flag at offset 9 may only be 0 or 1. With the flag 0, the MAC bytes 10..15 must stay zero,
  // so setting offset 12 is refused. A span one byte short is refused too.
  AnswerBytes badKind = good;
  badKind[0] = 7;
  AnswerBytes badFlag = good;
  badFlag[9] = 2;
  AnswerBytes macWithoutFlag = good;
  macWithoutFlag[12] = 1;
  EXPECT_FALSE(ParseAnswer(badKind));
  EXPECT_FALSE(ParseAnswer(badFlag));
  EXPECT_FALSE(ParseAnswer(macWithoutFlag));
  EXPECT_FALSE(ParseAnswer(std::span(good.data(), good.size() - 1)));
}

}  // namespace
}  // namespace tarnwick::helper
