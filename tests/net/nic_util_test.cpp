/*
 * Tests CNICUtil, the adapter catalogue built from a HostServices object. Refresh is the only call
 * that asks the host: it reads the adapter list and the address table, keeps every adapter with a
 * verdict, and lists those that pass. Listed adapters are keyed by a display name "<friendly name>
 * - <description>" made valid UTF-8 and sorted by bytes. FindAdapter, GetAdapterAddress,
 * FindAdapterForAddress, AdapterComboItems and Hint read that snapshot. FakeHostServices supplies
 * the adapters and address rows, counts calls and can be told to fail an operation.
 */
#include "net/nic_util.h"
#include "net/utf8.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "support/fake_host_services.h"
#include "support/adapter_fixture.h"

namespace tarnwick::net {
namespace {

using testing::FakeHostServices;

// Builds an adapter that passes every listing rule, so each test changes only the field it is
// about. The description is fixed, so the display name is always "<name> - Gigabit Network
// Adapter".
AdapterInfo UsableAdapter(std::uint32_t index, std::string name, Ipv4Address address) {
  return testing::AdapterFixture{.friendlyName = std::move(name), .description = "Gigabit Network Adapter", .index = index, .address = address}
      .Info();
}

// GetAdapterNames fills an out-parameter; this wraps it to return the listed names in catalogue
// order.
std::vector<std::string> Names(const CNICUtil& nics) {
  std::vector<std::string> names;
  nics.GetAdapterNames(names);
  return names;
}

class NicUtilTest : public ::testing::Test {
 protected:
  FakeHostServices host;
  CNICUtil nics{host};
};

TEST_F(NicUtilTest, ListsOnlyUpEthernetAdaptersWithHardwareAndIpv4Address) {
  struct Case {
    const char* what;
    std::function<void(AdapterInfo&)> change;
    bool listed;
  };
  // The Virtual cases show the description test is case-sensitive: "Virtual" anywhere in the text
  // excludes the adapter, but lower-case "virtual" does not.
  const std::vector<Case> cases = {
      {"up Ethernet", [](AdapterInfo&) {}, true},
      {"link down", [](AdapterInfo& a) { a.operStatus = kOperDown; }, false},
      {"wireless", [](AdapterInfo& a) { a.interfaceType = kInterfaceWireless; }, false},
      {"loopback", [](AdapterInfo& a) { a.interfaceType = kInterfaceLoopback; }, false},
      {"other type", [](AdapterInfo& a) { a.interfaceType = kInterfaceOther; }, false},
      {"Virtual in description", [](AdapterInfo& a) { a.description = "Hyper-V Virtual Ethernet Adapter"; }, false},
      {"Virtual at the start", [](AdapterInfo& a) { a.description = "Virtual network adapter (veth)"; }, false},
      {"lower-case virtual", [](AdapterInfo& a) { a.description = "not a virtual adapter"; }, true},
      {"no IPv4 address", [](AdapterInfo& a) { a.firstUnicast.reset(); }, false},
      {"no hardware address", [](AdapterInfo& a) { a.hardwareAddressLength = 0; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh usable adapter and replaces the host's whole list, so one
    // case's change never carries into the next.
    AdapterInfo adapter = UsableAdapter(4, "eth0", Ipv4Address(192, 168, 0, 10));
    c.change(adapter);
    host.adapters = {adapter};
    nics.Refresh();
    const std::string name = AdapterDisplayName(adapter);
    // Both FindAdapter and the name count must agree with the expected verdict, so a left-out
    // adapter can neither be found nor be listed.
    EXPECT_EQ(nics.FindAdapter(name) != nullptr, c.listed);
    EXPECT_EQ(Names(nics).size(), c.listed ? 1u : 0u);
  }
}

TEST_F(NicUtilTest, EntryCarriesIndexAddressMaskAndGateway) {
  AdapterInfo adapter = UsableAdapter(7, "Ethernet 2", Ipv4Address(10, 0, 0, 5));
  adapter.firstGateway = Ipv4Address(10, 0, 0, 1);
  host.adapters = {adapter};
  // Each row is interface index, address, mask. Only the row with index 7 belongs to this adapter,
  // so the loopback row of index 3 must not give the mask.
  host.addressTable = {{3, Ipv4Address(127, 0, 0, 1), Ipv4Address(255, 0, 0, 0)},
                       {7, Ipv4Address(10, 0, 0, 5), Ipv4Address(255, 0, 0, 0)}};
  nics.Refresh();

  const NicInfo* info = nics.FindAdapter("Ethernet 2 - Gigabit Network Adapter");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->interfaceIndex, 7u);
  EXPECT_EQ(info->address, Ipv4Address(10, 0, 0, 5));
  EXPECT_EQ(info->mask, Ipv4Address(255, 0, 0, 0));
  EXPECT_EQ(info->gateway, Ipv4Address(10, 0, 0, 1));
  // GetAdapterAddress returns the listed adapter's address as dotted-decimal text.
  EXPECT_EQ(nics.GetAdapterAddress("Ethernet 2 - Gigabit Network Adapter"), "10.0.0.5");
}

TEST_F(NicUtilTest, NoGatewayAndNoAddressRowGiveNoGatewayAndNoMask) {
  host.adapters = {UsableAdapter(4, "eth0", Ipv4Address(192, 168, 0, 10))};
  // The only row has index 5, so adapter 4 has no row and its mask stays empty. With no
  // firstGateway set, the gateway is empty too.
  host.addressTable = {{5, Ipv4Address(192, 168, 1, 10), Ipv4Address(255, 255, 255, 0)}};
  nics.Refresh();
  const NicInfo* info = nics.FindAdapter("eth0 - Gigabit Network Adapter");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->gateway, std::nullopt);
  EXPECT_EQ(info->mask, std::nullopt);
}

TEST_F(NicUtilTest, TheRowOfTheAdaptersOwnAddressGivesTheMask) {
  const AddressRow own{4, Ipv4Address(192, 168, 0, 10), Ipv4Address(255, 255, 255, 0)};
  const AddressRow linkLocal{4, Ipv4Address(169, 254, 7, 7), Ipv4Address(255, 255, 0, 0)};
  const AddressRow otherLink{9, Ipv4Address(192, 168, 0, 10), Ipv4Address(255, 240, 0, 0)};
  const AddressRow second{4, Ipv4Address(192, 168, 5, 10), Ipv4Address(255, 255, 255, 128)};
  struct Case {
    const char* what;
    std::vector<AddressRow> rows;
    Ipv4Address mask;
  };
  // For index 4, the row holding the adapter's own address wins wherever it stands. A row with
  // that address on index 9 never counts. With no own row, the last row of index 4 gives the mask:
  // linkLocal then second gives 255.255.255.128.
  const std::vector<Case> cases{
      {"link-local row after the own one", {own, otherLink, linkLocal}, own.mask},
      {"link-local row before the own one", {linkLocal, own}, own.mask},
      {"another link with the same address", {otherLink, own}, own.mask},
      {"no row of the own address: the link's last row", {linkLocal, otherLink, second}, second.mask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.adapters = {UsableAdapter(4, "eth0", Ipv4Address(192, 168, 0, 10))};
    host.addressTable = c.rows;
    nics.Refresh();
    EXPECT_EQ(nics.FindAdapter("eth0 - Gigabit Network Adapter")->mask, c.mask);
  }
}

// The lone 0xFF becomes one U+FFFD (EF BF BD), and each of the two bytes of the cut-off euro sign
// becomes another. The replacement is done once, at Refresh, so the listed name can be passed back
// to FindAdapter and GetAdapterAddress unchanged.
TEST_F(NicUtilTest, NamesThatAreNotValidUtf8AreMadeValidOnceSoTheListedNameIsTheKey) {
  AdapterInfo adapter = UsableAdapter(4, "eth\xff" "0", Ipv4Address(192, 168, 0, 10));
  adapter.description = "Caf\xc3\xa9 \xe2\x82 port";  // a valid é, then a cut-off euro sign
  host.adapters = {adapter};
  nics.Refresh();
  const std::vector<std::string> names = Names(nics);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "eth\xef\xbf\xbd" "0 - Caf\xc3\xa9 \xef\xbf\xbd\xef\xbf\xbd port");
  EXPECT_NE(nics.FindAdapter(names[0]), nullptr) << "the listed text finds its adapter";
  EXPECT_EQ(nics.GetAdapterAddress(names[0]), "192.168.0.10");
}

TEST(ValidUtf8, ReplacesEveryByteThatStartsNoValidSequence) {
  // Each byte that starts no well-formed sequence gets its own U+FFFD. So the overlong two-byte
  // form gives two replacements and the four-byte value above U+10FFFF gives four.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"plain", "plain"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},  // é € 😀
      {"\x80", "\xef\xbf\xbd"},                                                 // lone continuation
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                               // overlong '/'
      {"\xe0\x80\xaf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},             // overlong, 3 bytes
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},             // surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // above U+10FFFF
      {"a\xe2\x82", "a\xef\xbf\xbd\xef\xbf\xbd"},                              // cut off at the end
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(ValidUtf8(in), out);
    // A second pass must change nothing; this is what lets a listed name serve as a lookup key.
    EXPECT_EQ(ValidUtf8(ValidUtf8(in)), ValidUtf8(in)) << "valid text stays as it is";
  }
}

TEST_F(NicUtilTest, FailedAdapterQueryLeavesCatalogueEmpty) {
  host.adapters = {UsableAdapter(4, "eth0", Ipv4Address(192, 168, 0, 10))};
  nics.Refresh();
  ASSERT_FALSE(nics.empty());
  // After the failed query, the earlier snapshot is cleared, not kept, and the combo box holds
  // only the placeholder text.
  host.Fail(FakeHostServices::Op::GetAdapters, net::ErrorKind::kOther);
  nics.Refresh();
  EXPECT_TRUE(nics.empty());
  EXPECT_EQ(AdapterComboItems(nics), std::vector<std::string>{"--------"});
}

TEST_F(NicUtilTest, FailedAddressTableLeavesMasksEmptySilently) {
  host.adapters = {UsableAdapter(4, "eth0", Ipv4Address(192, 168, 0, 10))};
  host.addressTable = {{4, Ipv4Address(192, 168, 0, 10), Ipv4Address(255, 255, 255, 0)}};
  // A failed address table is not an error for the catalogue: the adapter stays listed, its mask
  // stays empty, and nothing is printed.
  host.Fail(FakeHostServices::Op::GetAddressTable, net::ErrorKind::kOther);
  ::testing::internal::CaptureStdout();
  nics.Refresh();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_NE(nics.FindAdapter("eth0 - Gigabit Network Adapter"), nullptr);
  EXPECT_EQ(nics.FindAdapter("eth0 - Gigabit Network Adapter")->mask, std::nullopt);
}

// Host services whose address table can't be allocated.
class OutOfMemoryForAddressTable final : public HostServices {
 public:
  explicit OutOfMemoryForAddressTable(FakeHostServices& fake) : fake_(fake) {}
  Status StartSocketLibrary() override { return fake_.StartSocketLibrary(); }
  void ReleaseSocketLibrary() override { fake_.ReleaseSocketLibrary(); }
  Result<std::vector<AdapterInfo>> GetAdapters() override { return fake_.GetAdapters(); }
  // This override throws std::bad_alloc instead of returning a failed Result; every other call is
  // passed on to the fake.
  Result<std::vector<AddressRow>> GetAddressTable() override { throw std::bad_alloc(); }
  Result<std::vector<ArpEntry>> GetArpTable() override { return fake_.GetArpTable(); }
  Result<std::unique_ptr<UdpSocket>> CreateUdpSocket() override { return fake_.CreateUdpSocket(); }
  Result<ArpAnswer> ProbeArp(Ipv4Address d, Ipv4Address s, std::chrono::milliseconds t) override {
    return fake_.ProbeArp(d, s, t);
  }

 private:
  FakeHostServices& fake_;
};

TEST_F(NicUtilTest, AddressTableAllocationFailureIsReportedOnStandardOutput) {
  host.adapters = {UsableAdapter(4, "eth0", Ipv4Address(192, 168, 0, 10))};
  OutOfMemoryForAddressTable failing(host);
  CNICUtil catalogue(failing);
  ::testing::internal::CaptureStdout();
  catalogue.Refresh();
  // Unlike an ordinary failure, the allocation failure prints exactly this one line. The adapter
  // is still listed, with no mask.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Memory allocation failed for GetIpAddrTable\n");
  ASSERT_NE(catalogue.FindAdapter("eth0 - Gigabit Network Adapter"), nullptr);
  EXPECT_EQ(catalogue.FindAdapter("eth0 - Gigabit Network Adapter")->mask, std::nullopt);
}

class FindAdapterForAddressTest : public NicUtilTest {
 protected:
  void SetUp() override {
    AdapterInfo a = UsableAdapter(1, "A", Ipv4Address(192, 168, 0, 10));
    AdapterInfo b = UsableAdapter(2, "B", Ipv4Address(10, 0, 0, 5));
    // The host gives B before A. The catalogue sorts them to A, B, and FindAdapterForAddress tries
    // them in that order.
    host.adapters = {b, a};
    host.addressTable = {{1, Ipv4Address(192, 168, 0, 10), Ipv4Address(255, 255, 255, 0)},
                         {2, Ipv4Address(10, 0, 0, 5), Ipv4Address(255, 0, 0, 0)}};
    nics.Refresh();
  }
  const std::string a = "A - Gigabit Network Adapter";
  const std::string b = "B - Gigabit Network Adapter";
};

TEST_F(FindAdapterForAddressTest, PicksTheAdapterWhoseSubnetHoldsTheAddressElseTheFirst) {
  EXPECT_EQ(nics.FindAdapterForAddress(Ipv4Address(10, 1, 2, 3)), b);
  EXPECT_EQ(nics.FindAdapterForAddress(Ipv4Address(192, 168, 0, 77)), a);
  EXPECT_EQ(nics.FindAdapterForAddress(Ipv4Address(172, 16, 0, 1)), a);
  EXPECT_EQ(nics.FindAdapterForAddress(Ipv4Address()), a);  // a blank control
}

TEST_F(FindAdapterForAddressTest, EmptyMaskMatchesEveryAddress) {
  host.addressTable = {{1, Ipv4Address(192, 168, 0, 10), Ipv4Address(255, 255, 255, 0)}};  // B has no row
  nics.Refresh();
  ASSERT_EQ(nics.FindAdapter(b)->mask, std::nullopt);
  EXPECT_EQ(nics.FindAdapterForAddress(Ipv4Address(172, 16, 0, 1)), b);
  EXPECT_EQ(nics.FindAdapterForAddress(Ipv4Address(192, 168, 0, 77)), a);  // A comes first and matches
}

// With no adapters, every lookup returns empty text. The placeholder shown in the combo box is not
// itself an entry, so looking it up finds nothing.
TEST_F(NicUtilTest, EmptyCatalogueGivesEmptyTextsAndThePlaceholder) {
  nics.Refresh();
  EXPECT_TRUE(nics.empty());
  EXPECT_EQ(nics.FindAdapterForAddress(Ipv4Address(192, 168, 0, 1)), "");
  EXPECT_EQ(nics.GetAdapterAddress("eth0 - Gigabit Network Adapter"), "");
  EXPECT_EQ(AdapterComboItems(nics), std::vector<std::string>{kNoAdapterPlaceholder});
  EXPECT_EQ(nics.FindAdapter(kNoAdapterPlaceholder), nullptr);
  EXPECT_EQ(nics.GetAdapterAddress(kNoAdapterPlaceholder), "");
}

// Order is plain byte comparison: 'E' (0x45) sorts before 'e' (0x65), and the UTF-8 lead byte 0xC3
// of "é" sorts after all ASCII. Names that differ only in case stay separate entries with their
// own addresses.
TEST_F(NicUtilTest, CatalogueOrderIsByteOrderOfNamesWhateverTheHostOrder) {
  host.adapters = {
      UsableAdapter(1, "eth1", Ipv4Address(10, 0, 1, 1)),
      UsableAdapter(2, "\xc3\xa9th", Ipv4Address(10, 0, 2, 1)),  // "éth": its lead byte sorts after ASCII
      UsableAdapter(3, "Eth0", Ipv4Address(10, 0, 3, 1)),
      UsableAdapter(4, "eth0", Ipv4Address(10, 0, 4, 1)),  // differs from Eth0 only in case: a second entry
      UsableAdapter(5, "Ethernet 2", Ipv4Address(10, 0, 5, 1)),
  };
  nics.Refresh();
  const std::vector<std::string> expected = {
      "Eth0 - Gigabit Network Adapter", "Ethernet 2 - Gigabit Network Adapter", "eth0 - Gigabit Network Adapter",
      "eth1 - Gigabit Network Adapter", "\xc3\xa9th - Gigabit Network Adapter"};
  EXPECT_EQ(Names(nics), expected);
  EXPECT_EQ(AdapterComboItems(nics), expected);
  EXPECT_EQ(nics.GetAdapterAddress("Eth0 - Gigabit Network Adapter"), "10.0.3.1");
  EXPECT_EQ(nics.GetAdapterAddress("eth0 - Gigabit Network Adapter"), "10.0.4.1");
}

// Two adapters with one display name collapse into one entry. The later adapter in the host's list
// replaces the earlier one wholly, so the first one's gateway is not kept.
TEST_F(NicUtilTest, SameDisplayNameTwiceKeepsTheLaterAdapter) {
  AdapterInfo first = UsableAdapter(1, "eth0", Ipv4Address(10, 0, 0, 1));
  first.firstGateway = Ipv4Address(10, 0, 0, 254);
  AdapterInfo later = UsableAdapter(2, "eth0", Ipv4Address(192, 168, 1, 1));
  host.adapters = {first, later};
  host.addressTable = {{1, Ipv4Address(10, 0, 0, 1), Ipv4Address(255, 0, 0, 0)},
                       {2, Ipv4Address(192, 168, 1, 1), Ipv4Address(255, 255, 255, 0)}};
  nics.Refresh();
  ASSERT_EQ(Names(nics).size(), 1u);
  const NicInfo* info = nics.FindAdapter("eth0 - Gigabit Network Adapter");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->interfaceIndex, 2u);
  EXPECT_EQ(info->address, Ipv4Address(192, 168, 1, 1));
  EXPECT_EQ(info->mask, Ipv4Address(255, 255, 255, 0));
  EXPECT_EQ(info->gateway, std::nullopt);
}

// Lookups read the snapshot of the last Refresh. Changing the host does nothing until Refresh runs
// again, and the call count shows lookups never ask the host.
TEST_F(NicUtilTest, RefreshReplacesEveryEntryAndOnlyRefreshAsksTheHost) {
  host.adapters = {UsableAdapter(1, "eth0", Ipv4Address(10, 0, 0, 1))};
  nics.Refresh();
  host.adapters = {UsableAdapter(2, "eth1", Ipv4Address(10, 0, 0, 2))};
  EXPECT_EQ(nics.GetAdapterAddress("eth0 - Gigabit Network Adapter"), "10.0.0.1");  // still the snapshot
  EXPECT_EQ(host.calls(FakeHostServices::Op::GetAdapters), 1);
  nics.Refresh();
  EXPECT_EQ(Names(nics), std::vector<std::string>{"eth1 - Gigabit Network Adapter"});
  EXPECT_EQ(nics.GetAdapterAddress("eth0 - Gigabit Network Adapter"), "");
}

// Every adapter of the host stays known with the rule's verdict, so the
// dialog and the command line can say why one is missing.
TEST_F(NicUtilTest, RefreshKeepsEveryAdapterWithItsVerdictAndTheHint) {
  AdapterInfo noAddress = UsableAdapter(5, "eth1", Ipv4Address(192, 168, 0, 11));
  noAddress.firstUnicast.reset();
  AdapterInfo linkLocal = UsableAdapter(6, "eth2", Ipv4Address(169, 254, 10, 10));
  // eth1 lacks an IPv4 address and is only judged. eth2's 169.254.x.x address still gets it
  // listed, but with a warning in the hint.
  host.adapters = {UsableAdapter(4, "eth0", Ipv4Address(192, 168, 0, 10)), noAddress, linkLocal};
  nics.Refresh();

  // A link-local address is an address: that adapter is listed, with a warning.
  EXPECT_EQ(Names(nics), (std::vector<std::string>{"eth0 - Gigabit Network Adapter", "eth2 - Gigabit Network Adapter"}));
  ASSERT_EQ(nics.judged().size(), 3u);
  EXPECT_EQ(nics.judged()[1].info.friendlyName, "eth1");
  EXPECT_EQ(nics.judged()[1].verdict.reasons, std::vector<AdapterReason>{AdapterReason::kNoIpv4Address});
  // Hint joins its parts with the separator it is given: a count of left-out adapters, then one
  // sentence for each adapter left out or warned about.
  EXPECT_EQ(nics.Hint(" | "),
            "1 adapter left out: eth1 has no IPv4 address (give the PC an address in the devices' subnet) | "
            "eth2 has a link-local address, 169.254.10.10 (give the PC an address in the devices' subnet)");

  // When the adapter query fails, nothing is judged, so Hint returns empty text.
  host.Fail(FakeHostServices::Op::GetAdapters, ErrorKind::kOther);
  nics.Refresh();
  EXPECT_TRUE(nics.judged().empty()) << "nothing known is nothing to tell";
  EXPECT_EQ(nics.Hint(" | "), "");
}

}  // namespace
}  // namespace tarnwick::net
