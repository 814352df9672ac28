/*
 * Tests the table of clients that have sent requests, through its rows, its lookup by MAC and the
 * text of its cells. A ClientTable is built over FakeHostServices and a clock callback.
 * AddOrUpdateClient keys each request by the first six bytes of chaddr. A new MAC gets a row with
 * count 1 and the clock's time; a listed MAC gets a higher count and the newer message. The shown
 * address comes from ciaddr, or else from the host's ARP table. ClientCellText and SelectedMacText
 * turn rows into the text a view shows, and ClearClients empties the table and rearms its capacity
 * notice.
 */
#include "server/client_table.h"

#include <gtest/gtest.h>

#include "support/fake_host_services.h"
#include "support/bootp_frames.h"

namespace tarnwick::server {
namespace {

using testing::FakeHostServices;

// A request as the listener passes it on: op already 2.
testing::BootpFrame RequestFrame(const wire::MacAddress& mac, std::uint32_t xid = 1, net::Ipv4Address ciaddr = {}) {
  // ciaddr defaults to zero, which makes the table look the address up in the ARP cache; with
  // options left out the frame is a plain BOOTP request.
  return {.op = wire::kBootReply, .xid = xid, .ciaddr = ciaddr, .chaddr = mac, .options = std::nullopt};
}
wire::BootpMessage Request(const wire::MacAddress& mac, std::uint32_t xid = 1, net::Ipv4Address ciaddr = {}) {
  return RequestFrame(mac, xid, ciaddr).Message();
}

// Builds an ARP cache entry whose six-byte hardware address matches mac, so the table can find the
// device's address there when its request carries none.
net::ArpEntry Arp(const wire::MacAddress& mac, net::Ipv4Address address) {
  net::ArpEntry e;
  std::copy(mac.begin(), mac.end(), e.physicalAddress.begin());
  e.physicalAddressLength = 6;
  e.address = address;
  return e;
}

constexpr wire::MacAddress kA{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
constexpr wire::MacAddress kB{0x02, 0, 0, 0, 0, 0x02};

class ClientTableTest : public ::testing::Test {
 protected:
  FakeHostServices host;
  plan::TimeOfDay now{9, 5, 7};
  // The callback reads now on each call, so a test that assigns now between requests changes the
  // time of rows added afterwards; host and now are declared first because the table is built from
  // them.
  ClientTable table{host, [this] { return now; }};
};

TEST_F(ClientTableTest, NewClientAppendsRowWithCountOneAndTime) {
  auto first = Request(kA);
  auto second = Request(kB);
  table.AddOrUpdateClient(first);
  now = {10, 30, 0};
  table.AddOrUpdateClient(second);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(ClientCellText(table.at(0), kColumnMac), "00:1a:2b:3c:4d:5e");
  EXPECT_EQ(ClientCellText(table.at(0), kColumnCount), "1");
  // Minutes are padded with a space, not a zero: {9, 5, 7} reads "09: 5:07", while {10, 30, 0}
  // reads "10:30:00".
  EXPECT_EQ(ClientCellText(table.at(0), kColumnTime), "09: 5:07");
  EXPECT_EQ(ClientCellText(table.at(1), kColumnMac), "02:00:00:00:00:02");
  EXPECT_EQ(ClientCellText(table.at(1), kColumnTime), "10:30:00");
}

TEST_F(ClientTableTest, RepeatCountsKeepsTimeAndTakesNewMessage) {
  auto first = Request(kA, 0x1111);
  table.AddOrUpdateClient(first);
  now = {23, 59, 59};
  // The key is chaddr's first six bytes: its bytes 6-15, htype and hlen don't matter.
  auto againFrame = RequestFrame(kA, 0x2222);
  againFrame.chaddrTail[0] = 0x77;
  againFrame.htype = 6;
  againFrame.hlen = 16;
  const auto again = againFrame.Message();
  table.AddOrUpdateClient(again);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.at(0).requestCount, 2);
  // The time is still that of the first request, 09:05:07, not the 23:59:59 of the repeat.
  EXPECT_EQ(ClientCellText(table.at(0), kColumnTime), "09: 5:07");
  EXPECT_EQ(table.FindClient(kA)->message.xid(), 0x2222u);
  // The whole stored message is the repeat's, new xid and changed tail bytes included.
  EXPECT_EQ(table.FindClient(kA)->message, again);
}

TEST_F(ClientTableTest, CountStopsAtItsLargestValue) {
  auto first = Request(kA);
  table.AddOrUpdateClient(first);
  // FindClient hands out a const record, so the count is forced to one below the largest int;
  // three more requests would reach 2147483649, but the count stops at 2147483647 after the first.
  const_cast<ClientRecord*>(table.FindClient(kA))->requestCount = 2147483646;
  for (int i = 0; i < 3; ++i) {
    auto again = Request(kA);
    table.AddOrUpdateClient(again);
  }
  EXPECT_EQ(ClientCellText(table.at(0), kColumnCount), "2147483647");
}

TEST_F(ClientTableTest, AddressComesFromRequestOrFirstArpEntry) {
  host.arpTable = {Arp(kA, net::Ipv4Address(192, 168, 0, 9)), Arp(kA, net::Ipv4Address(192, 168, 0, 3)),
                   Arp(kB, net::Ipv4Address(10, 0, 0, 1))};
  auto withAddress = Request(kB, 1, net::Ipv4Address(172, 16, 0, 4));
  table.AddOrUpdateClient(withAddress);
  EXPECT_EQ(host.calls(FakeHostServices::Op::GetArpTable), 0) << "a known ciaddr must not read the cache";
  EXPECT_EQ(ClientCellText(table.at(0), kColumnIp), "172.16.0.4");

  auto fromCache = Request(kA);
  table.AddOrUpdateClient(fromCache);
  EXPECT_EQ(ClientCellText(table.at(1), kColumnIp), "192.168.0.3") << "first entry of the sorted table";
  // The looked-up address is only shown: the stored request keeps the
  // client's own ciaddr, which a reply echoes.
  EXPECT_EQ(table.at(1).listedAddress, net::Ipv4Address(192, 168, 0, 3));
  EXPECT_EQ(table.at(1).message.ciaddr(), net::Ipv4Address());
  EXPECT_EQ(table.at(1).message, fromCache);

  // A repeat with no address and nothing in the cache goes back to N/A.
  host.arpTable.clear();
  auto repeat = Request(kA);
  table.AddOrUpdateClient(repeat);
  EXPECT_EQ(ClientCellText(table.at(1), kColumnIp), "N/A");

  host.arpTable = {Arp(kA, net::Ipv4Address(192, 168, 0, 3))};
  // kA's entry is back in the fake's table, but reading the table now fails with kOther; the
  // failure shows as N/A, the same as an empty cache.
  host.Fail(FakeHostServices::Op::GetArpTable, net::ErrorKind::kOther);
  auto unreadable = Request(kA);
  table.AddOrUpdateClient(unreadable);
  EXPECT_EQ(ClientCellText(table.at(1), kColumnIp), "N/A");
}

TEST(ClientTableCapacity, RefusesNewMacsWhenFullSaysSoOnceAndKeepsUpdatingListedOnes) {
  FakeHostServices host;
  // A capacity of three lets the test fill the table quickly; the clock is fixed because times are
  // not checked here.
  ClientTable table{host, [] { return plan::TimeOfDay{1, 2, 3}; }, /*capacity=*/3};
  auto mac = [](std::uint8_t i) { return wire::MacAddress{0x02, 0, 0, 0, 0, i}; };
  for (std::uint8_t i = 0; i < 3; ++i) EXPECT_EQ(table.AddOrUpdateClient(Request(mac(i))), ClientIntake::kAdded);

  EXPECT_EQ(table.AddOrUpdateClient(Request(mac(3))), ClientIntake::kListFull) << "the first refusal is told";
  EXPECT_EQ(table.AddOrUpdateClient(Request(mac(4))), ClientIntake::kRefused) << "later ones are not";
  // mac(3) was never added, so asking again is still refused rather than counted as an update.
  EXPECT_EQ(table.AddOrUpdateClient(Request(mac(3))), ClientIntake::kRefused);
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(table.FindClient(mac(3)), nullptr);

  // A full table still updates a MAC it lists: its count rises to 2 and its message takes xid
  // 0x99.
  EXPECT_EQ(table.AddOrUpdateClient(Request(mac(1), 0x99)), ClientIntake::kUpdated) << "listed MACs keep updating";
  EXPECT_EQ(table.at(1).requestCount, 2);
  EXPECT_EQ(table.at(1).message.xid(), 0x99u);

  // ClearClients both empties the rows and rearms the one-time kListFull notice, so the next
  // overflow after refilling is reported again.
  table.ClearClients();
  for (std::uint8_t i = 10; i < 13; ++i) EXPECT_EQ(table.AddOrUpdateClient(Request(mac(i))), ClientIntake::kAdded);
  EXPECT_EQ(table.AddOrUpdateClient(Request(mac(13))), ClientIntake::kListFull) << "told again after a clear";
}

TEST(ClientTableCapacity, DefaultIsFarAboveAnyRealSegment) {
  FakeHostServices host;
  ClientTable table{host};
  EXPECT_EQ(table.capacity(), 10000u);
}

TEST_F(ClientTableTest, ClearEmptiesTableAndFindFindsNothing) {
  auto a = Request(kA);
  table.AddOrUpdateClient(a);
  const std::size_t rows[] = {0};
  const auto selected = SelectedMacText(table, rows);
  table.ClearClients();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.FindClient(kA), nullptr);
  EXPECT_EQ(selected, "00:1a:2b:3c:4d:5e");  // the field keeps what it showed; a clear doesn't touch it
  auto again = Request(kA);
  table.AddOrUpdateClient(again);
  // The cleared record is gone, so the same MAC starts again at count 1, not 2.
  EXPECT_EQ(table.at(0).requestCount, 1);
}

TEST_F(ClientTableTest, FoundRecordStaysValidWhileRowsAreAdded) {
  auto a = Request(kA);
  table.AddOrUpdateClient(a);
  // The pointer is taken before 200 more rows are added; row storage must not move existing
  // records as it grows, or this pointer would dangle.
  const ClientRecord* record = table.FindClient(kA);
  for (std::uint8_t i = 0; i < 200; ++i) {
    auto other = Request(wire::MacAddress{0x10, 0, 0, 0, 1, i});
    table.AddOrUpdateClient(other);
  }
  EXPECT_EQ(record, table.FindClient(kA));
  EXPECT_EQ(record->message.hardwareAddress(), kA);
}

TEST_F(ClientTableTest, SelectedMacIsTheUpperSelectedRow) {
  for (std::uint8_t i = 0; i < 3; ++i) {
    auto r = Request(wire::MacAddress{0, 0, 0, 0, 0, i});
    table.AddOrUpdateClient(r);
  }
  // Rows come in selection order, 2 before 1; the upper row is the smaller index, 1, whose MAC
  // ends in 01.
  const std::size_t twoRows[] = {2, 1};
  EXPECT_EQ(SelectedMacText(table, twoRows), "00:00:00:00:00:01");
  // An empty selection gives no text at all rather than an empty string.
  EXPECT_EQ(SelectedMacText(table, {}), std::nullopt);
}

TEST(TimeOfDay, UnknownTimeShowsAllBits) {
  // A null tm stands for an unknown time and gives 65535 in each field; the cell prints such
  // fields unpadded, as three full numbers.
  EXPECT_EQ(plan::TimeOfDayFrom(nullptr), (plan::TimeOfDay{65535, 65535, 65535}));
  ClientRecord record;
  record.requestHour = record.requestMinute = record.requestSecond = plan::kUnknownTime;
  EXPECT_EQ(ClientCellText(record, kColumnTime), "65535:65535:65535");
  std::tm tm{};
  tm.tm_hour = 7, tm.tm_min = 8, tm.tm_sec = 9;
  EXPECT_EQ(plan::TimeOfDayFrom(&tm), (plan::TimeOfDay{7, 8, 9}));
}

TEST(ClientCellText, OtherColumnsHaveNoText) {
  ClientRecord record;
  record.requestCount = -5;
  EXPECT_EQ(ClientCellText(record, kColumnCount), "-5");
  EXPECT_EQ(ClientCellText(record, kColumnMaker), "") << "the view looks makers up";
  // kClientColumnCount is one past the last column and -1 is below the first; both give empty text
  // instead of failing.
  EXPECT_EQ(ClientCellText(record, kClientColumnCount), "");
  EXPECT_EQ(ClientCellText(record, -1), "");
}

// What the device says of itself shows from its latest request, a DHCP
// request's options past the first 300 bytes included.
TEST_F(ClientTableTest, KindHostNameAndVendorClassComeFromTheLatestRequest) {
  // Option 53 with value 1 makes this a DISCOVER, hence the DHCP kind; option 60 carries the
  // vendor class "acme-plc".
  std::vector<std::uint8_t> dhcp{53, 1, 1, 60, 8, 'a', 'c', 'm', 'e', '-', 'p', 'l', 'c'};
  dhcp.insert(dhcp.end(), {43, 70});  // vendor-specific padding, so that the host name lies past 300 bytes
  dhcp.resize(dhcp.size() + 70, 0x11);
  dhcp.insert(dhcp.end(), {12, 7, 'p', 'r', 'e', 's', 's', '-', '7', 255});
  // Options 53 and 60 take 13 bytes and option 43 takes 72, so host name option 12 starts 85 bytes
  // into the options: byte 325 of the frame, after the 236-byte BOOTP header and the 4-byte
  // cookie. A length of 400 keeps it inside the frame.
  const auto first = testing::BootpFrame{.chaddr = kA, .options = dhcp, .length = 400}.Bytes();
  // The frame is built valid, so Parse yields a request to hand on.
  table.AddOrUpdateClient(*wire::BootRequest::Parse(first));
  EXPECT_EQ(ClientCellText(table.at(0), kColumnKind), "DHCP");
  EXPECT_EQ(ClientCellText(table.at(0), kColumnHostName), "press-7");
  EXPECT_EQ(ClientCellText(table.at(0), kColumnVendorClass), "acme-plc");

  // The same device asks again with BOOTP, naming itself otherwise (a reset, a new firmware).
  const auto again = testing::BootpFrame{.chaddr = kA, .options = std::vector<std::uint8_t>{12, 2, 'p', 0x1b, 255}}.Bytes();
  table.AddOrUpdateClient(*wire::BootRequest::Parse(again));
  // With no option 53 the request counts as BOOTP.
  EXPECT_EQ(ClientCellText(table.at(0), kColumnKind), "BOOTP");
  // The nonprinting byte 0x1b is escaped as \x1b in the host name text.
  EXPECT_EQ(ClientCellText(table.at(0), kColumnHostName), "p\\x1b");
  // The vendor class is emptied rather than kept, since the latest request has no option 60.
  EXPECT_EQ(ClientCellText(table.at(0), kColumnVendorClass), "");
}

}  // namespace
}  // namespace tarnwick::server
