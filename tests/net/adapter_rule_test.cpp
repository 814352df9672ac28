// The adapter rule: which adapters the program offers, and why it leaves
// each other one out.

#include "net/adapter_rule.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/adapter_fixture.h"

namespace tarnwick::net {
namespace {

using Reasons = std::vector<AdapterReason>;

// An adapter that passes the rule; each case below changes only what it names.
AdapterInfo Wired(std::string name = "eth0") {
  return testing::AdapterFixture{.friendlyName = std::move(name), .description = "Intel I210", .index = 2,
                                 .address = {192, 168, 77, 1}}
      .Info();
}

// Table-driven. Each case applies its change to a fresh Wired adapter and compares the reasons in
// order, the usable flag from both functions, and the text of the first reason.
TEST(AdapterRule, EachFaultGivesItsReasonAndOnlyTheLinkLocalAddressStillOffers) {
  struct Case {
    const char* what;
    std::function<void(AdapterInfo&)> change;
    Reasons reasons;
    bool usable;
    std::string text;  // ReasonText of the first reason
  };
  const std::vector<Case> cases = {
      {"up Ethernet with an address", [](AdapterInfo&) {}, {}, true, ""},
      {"loopback", [](AdapterInfo& a) { a.interfaceType = kInterfaceLoopback; }, {AdapterReason::kNotEthernet}, false,
       "is not Ethernet (loopback)"},
      {"a tunnel of no Ethernet kind",
       [](AdapterInfo& a) {
         // With type "other", the adapter's kind appears in parentheses in the reason text.
         a.interfaceType = kInterfaceOther;
         a.kind = "VPN tunnel (tun/tap)";
       },
       {AdapterReason::kNotEthernet}, false, "is not Ethernet (VPN tunnel (tun/tap))"},
      {"Wi-Fi", [](AdapterInfo& a) { a.interfaceType = kInterfaceWireless; }, {AdapterReason::kWireless}, false,
       "is Wi-Fi"},
      {"down", [](AdapterInfo& a) { a.operStatus = kOperDown; }, {AdapterReason::kDown}, false,
       "is down or has no link"},
      {"no hardware address", [](AdapterInfo& a) { a.hardwareAddressLength = 0; },
       {AdapterReason::kNoHardwareAddress}, false, "has no hardware address"},
      {"virtual, with its kind",
       [](AdapterInfo& a) {
         // The description with capitalised "Virtual" marks the adapter virtual, and the kind is
         // added to the text.
         a.description = "Virtual network adapter (veth)";
         a.kind = "veth";
       },
       {AdapterReason::kVirtual}, false, "is virtual (veth)"},
      {"virtual, kind unknown", [](AdapterInfo& a) { a.description = "Hyper-V Virtual Ethernet Adapter"; },
       {AdapterReason::kVirtual}, false, "is virtual"},
      {"lower-case virtual is no virtual adapter", [](AdapterInfo& a) { a.description = "a virtual port"; }, {}, true,
       ""},
      {"virtual but named for use",
       [](AdapterInfo& a) {
         a.description = "Hyper-V Virtual Ethernet Adapter";
         // A name listed for inclusion keeps a virtual adapter usable.
         a.included = true;
       },
       {}, true, ""},
      {"no IPv4 address", [](AdapterInfo& a) { a.firstUnicast.reset(); }, {AdapterReason::kNoIpv4Address}, false,
       "has no IPv4 address"},
      {"link-local address", [](AdapterInfo& a) { a.firstUnicast = Ipv4Address(169, 254, 10, 10); },
       {AdapterReason::kLinkLocalAddress}, true, "has a link-local address, 169.254.10.10"},
      {"169.253 and 169.255 are no link-local addresses",
       [](AdapterInfo& a) { a.firstUnicast = Ipv4Address(169, 253, 1, 1); }, {}, true, ""},
      {"virtual veth without an address, in the rule's order",
       [](AdapterInfo& a) {
         // Three faults at once, reported in the rule's own order; only the first reaches the
         // text.
         a.description = "Virtual network adapter (veth)";
         a.kind = "veth";
         a.operStatus = kOperDown;
         a.firstUnicast.reset();
       },
       {AdapterReason::kDown, AdapterReason::kVirtual, AdapterReason::kNoIpv4Address}, false,
       "is down or has no link"},
      {"link-local on a virtual adapter is left out",
       [](AdapterInfo& a) {
         // A link-local address alone still leaves an adapter usable, but here it comes with
         // another reason, so the adapter is not usable.
         a.description = "Virtual network adapter (bridge)";
         a.firstUnicast = Ipv4Address(169, 254, 1, 2);
       },
       {AdapterReason::kVirtual, AdapterReason::kLinkLocalAddress}, false, "is virtual"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdapterInfo adapter = Wired();
    c.change(adapter);
    // verdict.usable() and IsUsableAdapter must agree for every case.
    const AdapterVerdict verdict = JudgeAdapter(adapter);
    EXPECT_EQ(verdict.reasons, c.reasons);
    EXPECT_EQ(verdict.usable(), c.usable);
    EXPECT_EQ(IsUsableAdapter(adapter), c.usable);
    // The expected text belongs to the first reason only, so it is checked only when there is one.
    if (!c.reasons.empty()) {
      EXPECT_EQ(ReasonText(adapter, c.reasons.front()), c.text);
    }
  }
}

// Advice exists for the address reasons and for a down adapter; the other reasons give an empty
// string.
TEST(AdapterRule, AddressAdviceGoesWithTheMissingOrLinkLocalAddressOnly) {
  EXPECT_EQ(ReasonAdvice(AdapterReason::kNoIpv4Address), "give the PC an address in the devices' subnet");
  EXPECT_EQ(ReasonAdvice(AdapterReason::kLinkLocalAddress), "give the PC an address in the devices' subnet");
  EXPECT_EQ(ReasonAdvice(AdapterReason::kDown), "plug in the cable and switch the adapter on");
  EXPECT_EQ(ReasonAdvice(AdapterReason::kVirtual), "");
  EXPECT_EQ(ReasonAdvice(AdapterReason::kWireless), "");
}

// Builds one adapter per hint situation: no address, virtual, loopback, link-local, and down with
// no address.
TEST(AdapterHint, CountsWhatIsLeftOutWithTheFirstReasonAndWarnsOfLinkLocal) {
  AdapterInfo noAddress = Wired("eth1");
  noAddress.firstUnicast.reset();
  AdapterInfo wsl = Wired("vEthernet (WSL)");
  wsl.description = "Hyper-V Virtual Ethernet Adapter";
  AdapterInfo loopback = Wired("lo");
  loopback.interfaceType = kInterfaceLoopback;
  AdapterInfo linkLocal = Wired("eth2");
  linkLocal.firstUnicast = Ipv4Address(169, 254, 10, 10);
  AdapterInfo unplugged = Wired("eth3");
  unplugged.operStatus = kOperDown;
  unplugged.firstUnicast.reset();

  // Input order is kept. Loopback is neither counted nor warned of. Link-local goes to warnings,
  // not leftOut. The unplugged adapter shows only its first reason, with that reason's advice.
  const AdapterHint hint = HintOf(JudgeAdapters({Wired(), noAddress, loopback, wsl, linkLocal, unplugged}));
  EXPECT_EQ(hint.leftOut, (std::vector<std::string>{
                              "eth1 has no IPv4 address (give the PC an address in the devices' subnet)",
                              "vEthernet (WSL) is virtual",
                              "eth3 is down or has no link (plug in the cable and switch the adapter on)",
                          }));
  EXPECT_EQ(hint.warnings, std::vector<std::string>{
                               "eth2 has a link-local address, 169.254.10.10 (give the PC an address in the devices' "
                               "subnet)"});
  // The count comes first, then the left-out lines joined by "; ", then the separator, then the
  // warnings.
  EXPECT_EQ(HintText(hint, "\n"),
            "3 adapters left out: eth1 has no IPv4 address (give the PC an address in the devices' subnet); "
            "vEthernet (WSL) is virtual; eth3 is down or has no link (plug in the cable and switch the adapter on)\n"
            "eth2 has a link-local address, 169.254.10.10 (give the PC an address in the devices' subnet)");

  // With one adapter the count line uses the singular "adapter".
  EXPECT_EQ(HintText(HintOf(JudgeAdapters({noAddress})), "\n"),
            "1 adapter left out: eth1 has no IPv4 address (give the PC an address in the devices' subnet)");
  // Nothing to say: usable adapters and the loopback interface alone.
  const AdapterHint quiet = HintOf(JudgeAdapters({Wired(), loopback}));
  // A hint with nothing left out and no warnings is empty, and its text is the empty string.
  EXPECT_TRUE(quiet.empty());
  EXPECT_EQ(HintText(quiet, "\n"), "");
}

TEST(AdapterHint, NamesThatAreNotUtf8AreMadeValid) {
  // A name byte that is not valid UTF-8 is replaced by the three-byte sequence in the expected
  // text rather than passed through.
  AdapterInfo odd = Wired("eth\xff");
  odd.firstUnicast.reset();
  EXPECT_EQ(HintOf(JudgeAdapters({odd})).leftOut,
            std::vector<std::string>{"eth\xef\xbf\xbd has no IPv4 address (give the PC an address in the devices' "
                                     "subnet)"});
}

TEST(AdapterRule, MarkIncludedNamesByFriendlyNameIgnoringCaseAndBlanks) {
  std::vector<AdapterInfo> adapters{Wired("vEthernet (WSL)"), Wired("vEthernet (Lab)"), Wired("Ethernet")};
  for (AdapterInfo& a : adapters) a.description = "Hyper-V Virtual Ethernet Adapter";
  // Matching trims blanks and ignores case. An empty entry matches nothing, and a partial name
  // matches nothing.
  MarkIncluded(adapters, {"  VETHERNET (lab)\t", "", "Ether"});
  EXPECT_FALSE(adapters[0].included);
  EXPECT_TRUE(adapters[1].included);
  // The adapter named Ethernet stays excluded because "Ether" is only part of its name.
  EXPECT_FALSE(adapters[2].included) << "a part of a name names nothing";
  EXPECT_FALSE(IsUsableAdapter(adapters[0]));
  EXPECT_TRUE(IsUsableAdapter(adapters[1]));
}

}  // namespace
}  // namespace tarnwick::net
