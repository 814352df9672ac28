// ARP frames as bytes: the request the probe sends, and which received frames
// count as an answer for the target.

#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/arp_frame.h"

namespace tarnwick::platform {
namespace {

constexpr ArpMac kOurMac{0x02, 0, 0, 0, 0, 0x01};
constexpr ArpMac kDeviceMac{0x02, 0, 0, 0, 0, 0x32};
constexpr ArpMac kOtherMac{0x02, 0, 0, 0, 0, 0x99};
constexpr ArpIp kOurIp{192, 168, 77, 1};
constexpr ArpIp kTarget{192, 168, 77, 50};
constexpr ArpIp kElsewhere{192, 168, 77, 9};
// An all-zero address, used below as the sender of a conflict probe.
constexpr ArpIp kNone{0, 0, 0, 0};

TEST(ArpFrame, RequestHasEveryFieldAtItsByte) {
  const std::array<std::uint8_t, 60> expected = {
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff,  // destination: broadcast
      0x02, 0, 0, 0, 0, 0x01,              // source: our MAC
      0x08, 0x06,                          // type: ARP
      0x00, 0x01,                          // hardware: Ethernet
      0x08, 0x00,                          // protocol: IPv4
      6, 4,                                // address lengths
      0x00, 0x01,                          // operation: request
      0x02, 0, 0, 0, 0, 0x01,              // sender MAC
      192, 168, 77, 1,                     // sender IP
      0, 0, 0, 0, 0, 0,                    // target MAC: unknown
      192, 168, 77, 50,                    // target IP
      // 18 bytes of padding to the Ethernet minimum (zero)
  };
  // The request is 60 bytes: 14 of Ethernet header, 28 of ARP and 18 of zero padding.
  EXPECT_EQ(BuildArpRequest(kOurMac, kOurIp, kTarget), expected);
}

std::vector<std::uint8_t> Frame(std::uint16_t op, const ArpMac& senderMac, const ArpIp& senderIp,
                                const ArpMac& targetMac, const ArpIp& targetIp) {
  // The Ethernet destination and source are fixed to our MAC and the device's MAC whatever the ARP
  // fields say, so a match can rest only on the ARP payload. The operation is written high byte
  // first, so 2 gives 0x00, 0x02.
  std::vector<std::uint8_t> f = {0x02, 0, 0, 0, 0, 0x01, 0x02, 0, 0, 0, 0, 0x32, 0x08, 0x06,
                                 0x00, 0x01, 0x08, 0x00, 6, 4, static_cast<std::uint8_t>(op >> 8),
                                 static_cast<std::uint8_t>(op)};
  f.insert(f.end(), senderMac.begin(), senderMac.end());
  f.insert(f.end(), senderIp.begin(), senderIp.end());
  f.insert(f.end(), targetMac.begin(), targetMac.end());
  f.insert(f.end(), targetIp.begin(), targetIp.end());
  // Pads the frame to 60 bytes, as a received minimum-size frame would be.
  f.resize(60, 0);
  return f;
}

struct Case {
  const char* name;
  std::vector<std::uint8_t> frame;
  std::optional<ArpMac> expected;
};

TEST(ArpFrame, MatchesOnlyAnswersFromTheTarget) {
  const auto reply = Frame(2, kDeviceMac, kTarget, kOurMac, kOurIp);
  auto otherType = reply;
  // Byte 13 is the low byte of the EtherType, which turns 0x0806 into 0x0800.
  otherType[13] = 0x00;  // IPv4, not ARP
  auto otherHardware = reply;
  // Byte 15 is the low byte of the hardware type, now 6 instead of Ethernet's 1.
  otherHardware[15] = 6;
  auto shortFrame = reply;
  // 41 bytes is one short of the 42 that the header and ARP payload need, while the 42-byte case
  // below must still match.
  shortFrame.resize(41);

  const Case cases[] = {
      {"reply to our request", reply, kDeviceMac},
      {"reply from another holder of the target", Frame(2, kOtherMac, kTarget, kOurMac, kOurIp), kOtherMac},
      {"reply cut to the ARP payload", std::vector<std::uint8_t>(reply.begin(), reply.begin() + 42), kDeviceMac},
      {"announcement as a request", Frame(1, kDeviceMac, kTarget, ArpMac{}, kTarget), kDeviceMac},
      {"announcement as a reply", Frame(2, kDeviceMac, kTarget, ArpMac{}, kTarget), kDeviceMac},
      {"reply from another address", Frame(2, kDeviceMac, kElsewhere, kOurMac, kOurIp), std::nullopt},
      {"reply to another address", Frame(2, kDeviceMac, kTarget, kOurMac, kElsewhere), std::nullopt},
      {"reply to another MAC", Frame(2, kDeviceMac, kTarget, kOtherMac, kOurIp), std::nullopt},
      {"request from the target for us", Frame(1, kDeviceMac, kTarget, ArpMac{}, kOurIp), std::nullopt},
      {"conflict probe of the device (sender 0.0.0.0)", Frame(1, kDeviceMac, kNone, ArpMac{}, kTarget), std::nullopt},
      {"our own request", Frame(1, kOurMac, kOurIp, ArpMac{}, kTarget), std::nullopt},
      {"zero sender MAC", Frame(2, ArpMac{}, kTarget, kOurMac, kOurIp), std::nullopt},
      {"unknown operation", Frame(3, kDeviceMac, kTarget, kOurMac, kOurIp), std::nullopt},
      {"not ARP", otherType, std::nullopt},
      {"not Ethernet hardware", otherHardware, std::nullopt},
      {"too short", shortFrame, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchArpAnswer(c.frame, kOurMac, kOurIp, kTarget), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick::platform
