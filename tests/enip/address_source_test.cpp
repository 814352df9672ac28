// The address-source operation over the fake host services and a fake
// device: what it reads and writes, how it reads back, every way it ends,
// and the time it may take.

#include "enip/address_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_enip_device.h"
#include "support/fake_host_services.h"

namespace tarnwick::enip {
namespace {

using net::Ipv4Address;
using testing::FakeEnipDevice;
using testing::FakeHostServices;
using namespace std::chrono_literals;
using Outcome = AddressSourceOutcome;

// Runs AddressSourceClient against a FakeEnipDevice attached to FakeHostServices and checks each
// outcome it can end with. It also checks the registers, gets, sets and unregisters the device
// counts, and the timeout the client handed to each TCP call. The fixture's clock `now` moves only
// when a fake TCP wait gives up or a mangle hook adds to it, so the time-limit tests are
// deterministic. Tests that need a device in another state build a fresh host and device of their
// own. They call the client without a clock or progress callback.
constexpr Ipv4Address kDevice(192, 168, 1, 20);

class AddressSourceTest : public ::testing::Test {
 protected:
  // Attaching wires the fake device into the host before any test runs. The timeout hook advances
  // the fake clock by exactly what a wait gave up, so a silent peer uses up the operation's time
  // budget.
  AddressSourceTest() {
    device.Attach(host, kDevice);
    host.onTcpTimeout = [this](std::chrono::milliseconds waited) { now += waited; };
  }

  // Each call makes a new client that reads the fixture's `now`, so the budget starts from the
  // clock's current value. Progress steps pile up in `steps` across calls.
  AddressSourceResult Run(std::optional<AddressMethod> wanted, AddressSourceTimes times = {}) {
    AddressSourceClient client(host, times, [this] { return now; });
    return client.Run(kDevice, wanted, [this](AddressSourceStep step) { steps.push_back(step); });
  }

  // The timeouts the client gave a TCP call of one kind, in order.
  std::vector<std::chrono::milliseconds> Times(const std::string& kind) const {
    std::vector<std::chrono::milliseconds> times;
    // Calls are recorded in the order made, so the result lines up with RegisterSession, Get, Set,
    // read-back and UnRegisterSession as far as each was reached.
    for (const auto& call : host.tcpCalls()) {
      if (call.call == kind) times.push_back(call.timeout);
    }
    return times;
  }

  FakeHostServices host;
  FakeEnipDevice device;
  // Only the timeout hook and the mangle hooks move this clock.
  std::chrono::steady_clock::time_point now{};
  std::vector<AddressSourceStep> steps;
};

// With no method wanted the client only reads: one Get and no Set. The control word 2 (DHCP)
// stays, and `after` is empty because there is no read-back.
TEST_F(AddressSourceTest, ReadsTheSourceAndTheIdentityAndLeavesTheDeviceAsItWas) {
  const AddressSourceResult result = Run(std::nullopt);
  EXPECT_EQ(result.outcome, Outcome::kRead);
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.text, "source: DHCP");
  EXPECT_EQ(result.before, std::optional<std::uint32_t>(2));
  EXPECT_EQ(result.after, std::nullopt);
  ASSERT_TRUE(result.identity);
  EXPECT_EQ(result.identity->productName, "Press line 4");
  EXPECT_EQ(result.identity->vendorId, 0x0123);
  EXPECT_EQ(result.identity->serialNumber, 0xC0FFEE01u);
  EXPECT_EQ(IdentityLine(*result.identity), "Press line 4, vendor id 291, serial 0xc0ffee01");
  EXPECT_EQ(IdentityDetails(*result.identity),
            "device type 12, product code 4711, revision 3.14, status 0x0030, state 3");

  EXPECT_EQ(device.registers, 1);
  EXPECT_EQ(device.gets, 1);
  EXPECT_TRUE(device.sets.empty());
  EXPECT_EQ(device.unregisters, 1) << "the session is given back";
  EXPECT_EQ(device.control, 2u);
  // Every TCP connection the client opened is closed by the end.
  EXPECT_EQ(host.openTcpConnections(), 0);
  ASSERT_FALSE(host.tcpCalls().empty());
  // The first TCP call is the connect to the EtherNet/IP port with the default 3 s reply time.
  EXPECT_EQ(host.tcpCalls().front().port, 44818);
  EXPECT_EQ(host.tcpCalls().front().timeout, 3000ms);
  // ListIdentity went to the device itself on UDP 44818, from an ephemeral port.
  ASSERT_EQ(host.sent().size(), 1u);
  EXPECT_EQ(host.sent()[0].address, kDevice);
  EXPECT_EQ(host.sent()[0].port, 44818);
  EXPECT_EQ(host.sockets()[0]->boundPort, 0);
}

// `written` is the exact word the Set carried and `held` what the device holds afterwards. `held`
// equals `start` when nothing is written.
struct SetCase {
  std::uint32_t start;
  AddressMethod wanted;
  std::optional<std::uint32_t> written;  // none: already so, nothing written
  std::uint32_t held;
  const char* text;
};

TEST_F(AddressSourceTest, SetsOnlyTheMethodBitsAndConfirmsByReadingBack) {
  // Only the low four bits are the method. Going to static, 0x12 loses 0x2 and keeps 0x10, and
  // 0xF0000102 keeps every bit above the nibble. An unknown method (5) is overwritten like any
  // other. A word that already holds the wanted method is not written, yet it is still read back.
  const SetCase cases[] = {
      {2, AddressMethod::kStatic, 0, 0, "kept: static, confirmed"},
      {1, AddressMethod::kStatic, 0, 0, "kept: static, confirmed"},
      {0x12, AddressMethod::kStatic, 0x10, 0x10, "kept: static, confirmed"},  // DNS enable stays
      {0xF0000102, AddressMethod::kStatic, 0xF0000100, 0xF0000100, "kept: static, confirmed"},
      {0x05, AddressMethod::kStatic, 0, 0, "kept: static, confirmed"},  // an unknown method
      {0, AddressMethod::kBootp, 1, 1, "source: BOOTP, confirmed"},
      {0x10, AddressMethod::kDhcp, 0x12, 0x12, "source: DHCP, confirmed"},
      {0, AddressMethod::kStatic, std::nullopt, 0, "kept: static, confirmed"},
      {0x11, AddressMethod::kBootp, std::nullopt, 0x11, "source: BOOTP, confirmed"},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(ControlHex(c.start) + " -> " + std::string(MethodName(c.wanted)));
    // Each case gets its own host and device so the counters start at zero.
    FakeHostServices fresh;
    FakeEnipDevice plc;
    plc.control = c.start;
    plc.Attach(fresh, kDevice);
    const AddressSourceResult result = AddressSourceClient(fresh).Run(kDevice, c.wanted);
    EXPECT_EQ(result.outcome, Outcome::kConfirmed) << result.text << " " << result.detail;
    EXPECT_EQ(result.text, c.text);
    // An empty `sets` proves no Set went out at all, not just that the value was unchanged.
    EXPECT_EQ(plc.sets, c.written ? std::vector<std::uint32_t>{*c.written} : std::vector<std::uint32_t>{});
    EXPECT_EQ(plc.control, c.held);
    EXPECT_EQ(plc.gets, 2) << "read, then read back";
    EXPECT_EQ(result.before, std::optional<std::uint32_t>(c.start));
    EXPECT_EQ(result.after, std::optional<std::uint32_t>(c.held));
  }
}

// Identity comes last, after the TCP read, set and read-back.
TEST_F(AddressSourceTest, ProgressNamesEachStepInOrder) {
  Run(AddressMethod::kStatic);
  EXPECT_EQ(steps, (std::vector<AddressSourceStep>{AddressSourceStep::kConnecting, AddressSourceStep::kReading,
                                                   AddressSourceStep::kSetting, AddressSourceStep::kConfirming,
                                                   AddressSourceStep::kIdentifying}));
}

TEST_F(AddressSourceTest, AReadBackOfAnotherMethodIsNotConfirmed) {
  // The fake acknowledges the Set but keeps 2, so the read-back shows DHCP. That gives
  // kNotConfirmed, not a refusal, and `after` holds what was read back.
  device.setTakesEffect = false;  // says success, keeps DHCP
  const AddressSourceResult result = Run(AddressMethod::kStatic);
  EXPECT_EQ(result.outcome, Outcome::kNotConfirmed);
  EXPECT_FALSE(result.ok());
  EXPECT_FALSE(result.noDevice());
  EXPECT_EQ(result.text, "not confirmed: 192.168.1.20 reads back DHCP after the change to static");
  EXPECT_EQ(result.after, std::optional<std::uint32_t>(2));
}

// General statuses come from the Get or Set router reply, and 0x69 comes from RegisterSession's
// encapsulation status. In every case the control word stays 2.
TEST_F(AddressSourceTest, RefusalsAreReportedWithTheDevicesStatusInWords) {
  struct Case {
    const char* name;
    std::function<void(FakeEnipDevice&)> script;
    std::optional<AddressMethod> wanted;
    const char* text;
  };
  const Case cases[] = {
      {"Set refused", [](FakeEnipDevice& d) { d.setStatus = 0x09; }, AddressMethod::kStatic,
       "192.168.1.20 refused the change to static: invalid attribute value (general status 0x09)"},
      {"Set not settable", [](FakeEnipDevice& d) { d.setStatus = 0x0E; }, AddressMethod::kBootp,
       "192.168.1.20 refused the change to BOOTP: attribute not settable (general status 0x0e)"},
      {"Set in a state conflict", [](FakeEnipDevice& d) { d.setStatus = 0x10; }, AddressMethod::kStatic,
       "192.168.1.20 refused the change to static: device state conflict (general status 0x10)"},
      {"Get unsupported", [](FakeEnipDevice& d) { d.getStatus = 0x14; }, std::nullopt,
       "192.168.1.20 refused to tell its address source: attribute not supported (general status 0x14)"},
      {"session refused", [](FakeEnipDevice& d) { d.registerStatus = 0x69; }, AddressMethod::kStatic,
       "192.168.1.20 refused the session: unsupported encapsulation protocol revision (encapsulation status 0x0069)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHostServices fresh;
    FakeEnipDevice plc;
    c.script(plc);
    plc.Attach(fresh, kDevice);
    const AddressSourceResult result = AddressSourceClient(fresh).Run(kDevice, c.wanted);
    EXPECT_EQ(result.outcome, Outcome::kRefused);
    EXPECT_EQ(result.text, c.text);
    EXPECT_FALSE(result.noDevice());
    EXPECT_EQ(plc.control, 2u);
  }
}

// With no tcpPeers entry the connect times out. An unreachable host also counts as nothing there,
// and a refused port means a host with no listener.
TEST_F(AddressSourceTest, NothingThereIsToldApartFromARefusedPortAndFromOurOwnFailure) {
  struct Case {
    const char* name;
    std::optional<net::ErrorKind> connect;  // none: no peer at all
    Outcome outcome;
    const char* text;
  };
  const Case cases[] = {
      {"no peer: connect times out", std::nullopt, Outcome::kNoAnswer, "nothing answers at 192.168.1.20"},
      {"no ARP answer", net::ErrorKind::kUnreachable, Outcome::kNoAnswer, "nothing answers at 192.168.1.20"},
      {"refused", net::ErrorKind::kConnectionRefused, Outcome::kNoListener,
       "192.168.1.20 refuses EtherNet/IP (no listener on TCP 44818)"},
      {"our own failure", net::ErrorKind::kPermissionDenied, Outcome::kHostFailure,
       "cannot connect to 192.168.1.20: connect: permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHostServices fresh;
    if (c.connect) fresh.tcpPeers[kDevice].connectFailure = *c.connect;
    const AddressSourceResult result = AddressSourceClient(fresh).Run(kDevice, AddressMethod::kStatic);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.text, c.text);
    // noDevice() is true for every outcome here except kHostFailure, an error on this host's side.
    EXPECT_EQ(result.noDevice(), c.outcome != Outcome::kHostFailure);
    EXPECT_FALSE(result.identity);
  }
}

// A peer that accepts the connection but answers RegisterSession with other bytes, with nothing,
// or with a close is kNotEtherNetIp, and the client sends nothing more.
TEST_F(AddressSourceTest, AListenerThatSpeaksSomethingElseIsNotAnEtherNetIpDevice) {
  struct Case {
    const char* name;
    FakeHostServices::TcpPeer peer;
    const char* text;
  };
  const std::string http = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
  // Builds a peer answer that replies to any request with the same fixed bytes.
  const auto answer = [](std::string text) {
    return [text](std::span<const std::uint8_t>) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  };
  const Case cases[] = {
      {"an HTTP server", {net::ErrorKind::kNone, answer(http)},
       "192.168.1.20 is not an EtherNet/IP device (malformed reply)"},
      {"a short line, then silence", {net::ErrorKind::kNone, answer("hello\n")},
       "192.168.1.20 is not an EtherNet/IP device (malformed reply)"},
      {"silence", {}, "192.168.1.20 is not an EtherNet/IP device (no reply to RegisterSession within 3 s)"},
      {"closes at once", {net::ErrorKind::kNone, answer(""), true},
       "192.168.1.20 is not an EtherNet/IP device (it closed the connection)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHostServices fresh;
    fresh.tcpPeers[kDevice] = c.peer;
    const AddressSourceResult result = AddressSourceClient(fresh).Run(kDevice, AddressMethod::kStatic);
    EXPECT_EQ(result.outcome, Outcome::kNotEtherNetIp);
    EXPECT_EQ(result.text, c.text);
    EXPECT_TRUE(result.noDevice());
    EXPECT_EQ(fresh.tcpSent().size(), 1u) << "nothing after RegisterSession";
  }
}

// Bytes 4 to 7 are the session handle and 12 to 19 the sender context. In a SendRRData reply, byte
// 38 is the data item's length and byte 40 the CIP service. Mangles that test b[0] hit one command
// only, so RegisterSession can succeed and the fault lands on the Get or Set.
TEST_F(AddressSourceTest, RepliesThatDoNotBelongToTheRequestAreMalformed) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> mangle;
    const char* detail;
  };
  const Case cases[] = {
      {"another sender context", [](auto& b) { b[12] ^= 0xFF; }, "another sender context"},
      {"another command", [](auto& b) { if (b[0] == 0x6F) b[0] = 0x70; }, "unexpected command 0x0070"},
      {"another session", [](auto& b) { if (b[0] == 0x6F) b[4] ^= 0x01; }, "answered in another session"},
      {"no session handle", [](auto& b) { if (b[0] == 0x65) std::fill(b.begin() + 4, b.begin() + 8, 0); },
       "without a session handle"},
      {"the Get answered as a Set", [](auto& b) { if (b.size() > 40 && b[40] == 0x8e) b[40] = 0x90; },
       "answered by service 0x90"},
      {"a WORD instead of the DWORD",
       [](auto& b) {
         // The Get reply is 48 bytes (24 plus 0x18). Dropping two of its four data bytes makes 46,
         // with both lengths lowered by two.
         if (b.size() == 48 && b[40] == 0x8e) {
           b.resize(46);
           b[2] = 22;    // encapsulation length
           b[38] = 6;    // data item length
         }
       },
       "came as 2 bytes, not 4"},
      {"a Set reply with data",
       [](auto& b) {
         // The Set reply is 44 bytes (24 plus 0x14). One extra byte raises the encapsulation
         // length to 21 and the data item to 5.
         if (b.size() == 44 && b[40] == 0x90) {
           b.push_back(0);
           b[2] = 21;
           b[38] = 5;
         }
       },
       "with 1 bytes of data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHostServices fresh;
    FakeEnipDevice plc;
    plc.mangle = c.mangle;
    plc.Attach(fresh, kDevice);
    const AddressSourceResult result = AddressSourceClient(fresh).Run(kDevice, AddressMethod::kStatic);
    EXPECT_EQ(result.outcome, Outcome::kNotEtherNetIp);
    EXPECT_EQ(result.text, "192.168.1.20 is not an EtherNet/IP device (malformed reply)");
    // The text is the same for every fault here; only the detail names which check failed.
    EXPECT_NE(result.detail.find(c.detail), std::string::npos) << result.detail;
  }
}

TEST_F(AddressSourceTest, AReplyInPiecesIsPutTogether) {
  // With chunk 1 the peer's replies arrive in pieces, and the confirmed outcome shows the client
  // joins them into whole messages.
  host.tcpPeers[kDevice].chunk = 1;
  const AddressSourceResult result = Run(AddressMethod::kStatic);
  EXPECT_EQ(result.outcome, Outcome::kConfirmed) << result.text << " " << result.detail;
  EXPECT_EQ(device.control, 0u);
}

TEST_F(AddressSourceTest, ADeviceThatStopsAnsweringIsNoReplyNotNoDevice) {
  device.mangle = [](std::vector<std::uint8_t>& b) {
    // Clearing the reply leaves the session open but silent. After a successful RegisterSession
    // that is kNoReply, and noDevice() stays false.
    if (b[0] == 0x6F && b.size() > 40 && b[40] == 0x90) b.clear();  // the Set goes unanswered
  };
  const AddressSourceResult result = Run(AddressMethod::kStatic);
  EXPECT_EQ(result.outcome, Outcome::kNoReply);
  EXPECT_EQ(result.text, "192.168.1.20 stopped answering (no reply to Set_Attribute_Single within 3 s)");
  EXPECT_FALSE(result.noDevice());
}

// The defaults are a 3 s reply time and a 10 s whole, as the result texts show.
TEST_F(AddressSourceTest, EveryWaitKeepsToTheReplyTimeAndTheWholeToItsLimit) {
  // A slow device: 3.5 s pass before each reply (the clock moves while it answers).
  device.mangle = [this](std::vector<std::uint8_t>&) { now += 3500ms; };
  const AddressSourceResult result = Run(AddressMethod::kStatic);
  // Register at 3.5 s, Get at 7 s, Set at 10.5 s: nothing is left for the read-back.
  EXPECT_EQ(result.outcome, Outcome::kNoReply);
  EXPECT_EQ(result.text,
            "192.168.1.20 stopped answering (no reply to Get_Attribute_Single before the operation's 10 s ran out)");
  // RegisterSession, Get and Set each had 3 s; the read-back was not even
  // sent; UnRegisterSession goes out without waiting.
  EXPECT_EQ(Times("send"), (std::vector<std::chrono::milliseconds>{3000ms, 3000ms, 3000ms, 0ms}));
  EXPECT_EQ(device.gets, 1);
  // Receive waits stay within the reply time even though each fake reply takes 3.5 s of clock.
  for (const auto t : Times("receive")) EXPECT_LE(t, 3000ms);
  EXPECT_EQ(host.longestWait(), std::chrono::microseconds(0)) << "no time left to wait for the identity";
}

TEST_F(AddressSourceTest, TheStepTimeIsCutToWhatIsLeft) {
  // 3 s + 3 s + 3 s leaves 1000 ms of the 10000 ms, so the read-back's timeout is cut from 3000 ms
  // to 1000 ms, and that is enough to confirm.
  device.mangle = [this](std::vector<std::uint8_t>&) { now += 3000ms; };
  AddressSourceTimes times;
  times.reply = 3000ms;
  times.whole = 10000ms;
  const AddressSourceResult result = Run(AddressMethod::kStatic, times);
  EXPECT_EQ(result.outcome, Outcome::kConfirmed) << result.text;
  // Register at 3 s, Get at 6 s, Set at 9 s: the read-back gets the last second.
  EXPECT_EQ(Times("send"), (std::vector<std::chrono::milliseconds>{3000ms, 3000ms, 3000ms, 1000ms, 0ms}));
}

// The caller's 500 ms applies to the connect and to every receive, and the text gives it in
// milliseconds.
TEST_F(AddressSourceTest, TheReplyTimeComesFromTheCaller) {
  host.tcpPeers[kDevice] = {};  // silent
  AddressSourceTimes times;
  times.reply = 500ms;
  const AddressSourceResult result = Run(AddressMethod::kStatic, times);
  EXPECT_EQ(result.text, "192.168.1.20 is not an EtherNet/IP device (no reply to RegisterSession within 500 ms)");
  EXPECT_EQ(host.tcpCalls().front().timeout, 500ms);
  for (const auto t : Times("receive")) EXPECT_LE(t, 500ms);
}

TEST_F(AddressSourceTest, TheIdentityIsWaitedForAtMostAReplyTimeAndIsOptional) {
  // With no ListIdentity answer, the single UDP wait runs close to the 3 s reply time but not past
  // it. The confirmed outcome stands without an identity.
  device.answersIdentity = false;
  const AddressSourceResult result = Run(AddressMethod::kStatic);
  EXPECT_EQ(result.outcome, Outcome::kConfirmed);
  EXPECT_FALSE(result.identity);
  EXPECT_LE(host.longestWait(), std::chrono::microseconds(3000000));
  EXPECT_GT(host.longestWait(), std::chrono::microseconds(2500000));
}

TEST_F(AddressSourceTest, AnIdentityAnswerWithAnotherSenderContextIsNotTaken) {
  auto answer = host.udpAnswer;
  host.udpAnswer = [answer](const FakeHostServices::Sent& sent) {
    auto reply = answer(sent);
    // Byte 12 lies inside the sender context, so the altered answer no longer matches the request
    // and is dropped. The read still ends as kRead.
    if (reply) (*reply)[12] ^= 0x55;
    return reply;
  };
  const AddressSourceResult result = Run(std::nullopt);
  EXPECT_EQ(result.outcome, Outcome::kRead);
  EXPECT_FALSE(result.identity);
}

TEST_F(AddressSourceTest, AStopEndsItBetweenStepsAndTheSessionIsGivenBack) {
  std::stop_source stop;
  AddressSourceClient client(host);
  const AddressSourceResult result = client.Run(
      kDevice, AddressMethod::kStatic,
      [&](AddressSourceStep step) {
        // The stop is requested during kConnecting, so no Get or Set is sent. The session that was
        // registered is still unregistered.
        if (step == AddressSourceStep::kConnecting) stop.request_stop();
      },
      stop.get_token());
  EXPECT_EQ(result.outcome, Outcome::kStopped);
  EXPECT_EQ(result.text, "stopped");
  EXPECT_EQ(device.gets, 0);
  EXPECT_TRUE(device.sets.empty());
  EXPECT_EQ(device.unregisters, 1);
}

// The method is the low four bits: 0 static, 1 BOOTP, 2 DHCP. 0x10 is named DNS enable, and any
// other set bits are shown as one hex word. ParseAddressMethod ignores case, and 3 is no known
// method.
TEST(ConfigurationControl, MethodWordsAndBits) {
  EXPECT_EQ(ParseAddressMethod("static"), AddressMethod::kStatic);
  EXPECT_EQ(ParseAddressMethod("BOOTP"), AddressMethod::kBootp);
  EXPECT_EQ(ParseAddressMethod("Dhcp"), AddressMethod::kDhcp);
  EXPECT_EQ(ParseAddressMethod("fixed"), std::nullopt);
  EXPECT_EQ(ParseAddressMethod(""), std::nullopt);
  // WithMethod replaces only the nibble: 0xFFFFFFFF to static clears 0xF, and 0x13 to DHCP turns 3
  // into 2.
  EXPECT_EQ(WithMethod(0xFFFFFFFF, AddressMethod::kStatic), 0xFFFFFFF0u);
  EXPECT_EQ(WithMethod(0x00000013, AddressMethod::kDhcp), 0x00000012u);
  EXPECT_EQ(MethodOf(0x12), AddressMethod::kDhcp);
  EXPECT_EQ(MethodOf(0x03), std::nullopt);
  EXPECT_EQ(DescribeControl(0), "static");
  EXPECT_EQ(DescribeControl(0x11), "BOOTP, DNS enable");
  EXPECT_EQ(DescribeControl(0x102), "DHCP, other bits 0x00000100");
  EXPECT_EQ(DescribeControl(0x35), "method 5 (unknown), DNS enable, other bits 0x00000020");
  EXPECT_EQ(ControlHex(2), "0x00000002");
}

}  // namespace
}  // namespace tarnwick::enip
