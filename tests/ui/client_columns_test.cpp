// The client list's columns after the four of the table (Maker, Kind, Host
// Name, Vendor Class), its tool tip, sorting by a header click and the
// filter, driven through the real dialog over the fake host services.
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <map>

#include "dialog_test_support.h"
#include "support/hex.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace tarnwick::ui::testing {
namespace {

constexpr wire::MacAddress kWago{0x00, 0x30, 0xde, 0x0a, 0x00, 0x07};     // as udhcpc was captured
constexpr wire::MacAddress kSiemens{0x00, 0x0e, 0x8c, 0x12, 0x34, 0x56};  // "Siemens AG"
constexpr wire::MacAddress kLocal{0x02, 0x00, 0x00, 0x00, 0x00, 0x03};    // locally administered
constexpr wire::MacAddress kNobodys{0x00, 0x08, 0x33, 0x00, 0x00, 0x01};  // a prefix nobody was assigned

// A DHCP DISCOVER from `mac` naming itself; empty texts are left out.
std::vector<std::uint8_t> DhcpFrom(const wire::MacAddress& mac, const std::string& hostName,
                                   const std::string& vendorClass = {}, std::uint32_t xid = 1) {
  std::vector<std::uint8_t> options{53, 1, 1};
  for (const auto& [code, text] : {std::pair{12, hostName}, std::pair{60, vendorClass}}) {
    if (text.empty()) continue;
    options.push_back(static_cast<std::uint8_t>(code));
    options.push_back(static_cast<std::uint8_t>(text.size()));
    options.insert(options.end(), text.begin(), text.end());
  }
  options.push_back(255);
  return tarnwick::testing::BootpFrame{.xid = xid, .chaddr = mac, .options = options}.Bytes();
}

class ClientColumnsTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    AddAdapter(host, AdapterA());
  }
  QString Cell(int row, int column) const { return List()->model()->index(row, column).data().toString(); }
  // The cells of one column, top to bottom, as the list shows them.
  QStringList Column(int column) const {
    QStringList cells;
    for (int row = 0; row < List()->model()->rowCount(); ++row) cells << Cell(row, column);
    return cells;
  }
  // The operator clicks a header (scrolled into view first, as it would be).
  void ClickHeader(int column) {
    QHeaderView* header = List()->horizontalHeader();
    List()->scrollTo(List()->model()->index(0, column));
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    ASSERT_TRUE(header->viewport()->rect().contains(at)) << "header " << column << " is not in view";
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  }
  // Many requests, a tick's worth at a time.
  void DeliverAll(const std::vector<std::vector<std::uint8_t>>& datagrams) {
    const std::size_t perTick = server::RequestListener::kMaxDatagramsPerTick;
    for (std::size_t first = 0; first < datagrams.size(); first += perTick) {
      const auto end = datagrams.begin() + static_cast<std::ptrdiff_t>(std::min(datagrams.size(), first + perTick));
      Deliver({datagrams.begin() + static_cast<std::ptrdiff_t>(first), end});
    }
  }
  QPoint RowCentre(int row) const {
    List()->scrollTo(List()->model()->index(row, 0));
    return List()->visualRect(List()->model()->index(row, 0)).center();
  }
  // Four devices in arrival order; the Siemens one asked ten times, the WAGO one twice.
  void DeliverFour() {
    Deliver({tarnwick::testing::Hex(TARNWICK_CAPTURED_UDHCPC), RequestFrom(kSiemens),
             DhcpFrom(kLocal, "Camera-1"), DhcpFrom(kNobodys, "hmi-2", "HMI")});
    std::vector<std::vector<std::uint8_t>> repeats(9, RequestFrom(kSiemens, 7));
    repeats.push_back(tarnwick::testing::Hex(TARNWICK_CAPTURED_UDHCPC));
    Deliver(repeats);
  }
};

// udhcpc -x hostname:press-7 -V acme-plc, as captured off a veth, from a
// MAC of WAGO's prefix: the row's new columns and its tool tip.
TEST_F(ClientColumnsTest, CapturedRequestShowsMakerKindHostNameAndVendorClass) {
  Open();
  DeliverFour();
  ASSERT_EQ(List()->model()->rowCount(), 4);
  EXPECT_EQ(Cell(0, 0), QStringLiteral("00:30:de:0a:00:07"));
  EXPECT_EQ(Cell(0, 2), QStringLiteral("2"));
  EXPECT_EQ(Column(4), (QStringList{"WAGO Kontakttechnik GmbH", "Siemens AG", "local (random)", ""}));
  EXPECT_EQ(Column(5), (QStringList{"DHCP", "BOOTP", "DHCP", "DHCP"}));
  EXPECT_EQ(Column(6), (QStringList{"press-7", "", "Camera-1", "hmi-2"}));
  EXPECT_EQ(Column(7), (QStringList{"acme-plc", "", "", "HMI"}));
  EXPECT_EQ(List()->model()->index(0, 6).data(Qt::ToolTipRole).toString(),
            QStringLiteral("DHCP DISCOVER\n"
                           "Maker: WAGO Kontakttechnik GmbH\n"
                           "Host name: press-7\n"
                           "Vendor class: acme-plc\n"
                           "Client ID: 01:00:30:de:0a:00:07\n"
                           "Parameter list: 1 3 6 12 15 28 42"));
  EXPECT_EQ(List()->model()->index(1, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("BOOTP\nMaker: Siemens AG"));
}

TEST_F(ClientColumnsTest, WhatADeviceSaysOfItselfIsShownWithItsControlsEscaped) {
  Open();
  Deliver({DhcpFrom(kLocal, "a\x1b[2Jb", "x\xe2\x80\xaey")});
  EXPECT_EQ(Cell(0, 6), QStringLiteral("a\\x1b[2Jb"));
  EXPECT_EQ(Cell(0, 7), QStringLiteral("x\\u202ey"));
  EXPECT_TRUE(List()->model()->index(0, 0).data(Qt::ToolTipRole).toString().contains(QStringLiteral("a\\x1b[2Jb")));
}

// A click sorts up, the next down, the third brings back the arrival order;
// counts sort as numbers, names without regard to case.
TEST_F(ClientColumnsTest, HeaderClicksSortUpThenDownThenBackToArrivalOrder) {
  Open();
  DeliverFour();
  const QStringList arrival{"00:30:de:0a:00:07", "00:0e:8c:12:34:56", "02:00:00:00:00:03", "00:08:33:00:00:01"};
  ASSERT_EQ(Column(0), arrival);

  ClickHeader(2);
  EXPECT_EQ(Column(2), (QStringList{"1", "1", "2", "10"})) << "as numbers, not as text";
  EXPECT_EQ(Column(0).mid(0, 2), arrival.mid(2, 2)) << "equal counts keep their arrival order";
  EXPECT_EQ(List()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
  ClickHeader(2);
  EXPECT_EQ(Column(2), (QStringList{"10", "2", "1", "1"}));
  ClickHeader(2);
  EXPECT_EQ(Column(0), arrival);
  EXPECT_EQ(List()->horizontalHeader()->sortIndicatorSection(), -1);

  ClickHeader(6);
  EXPECT_EQ(Column(6), (QStringList{"", "Camera-1", "hmi-2", "press-7"}));
  ClickHeader(4);
  EXPECT_EQ(Column(4), (QStringList{"", "local (random)", "Siemens AG", "WAGO Kontakttechnik GmbH"}));
  ClickHeader(5);
  EXPECT_EQ(Column(5), (QStringList{"BOOTP", "DHCP", "DHCP", "DHCP"}));
}

TEST_F(ClientColumnsTest, AddressesSortAsNumbersWithNoneFirst) {
  Open();
  Deliver({RequestFrom(kWago, 1, {192, 168, 0, 10}), RequestFrom(kSiemens, 1, {192, 168, 0, 9}),
           RequestFrom(kLocal)});
  ClickHeader(1);
  EXPECT_EQ(Column(1), (QStringList{"N/A", "192.168.0.9", "192.168.0.10"}));
}

// While the list is sorted, a count that grows moves its row, the selection
// stays with its device, "Selected MAC:" shows the uppermost selected row as
// shown, and Write finds the device by that MAC.
TEST_F(ClientColumnsTest, SelectionSelectedMacAndWriteFollowTheShownOrder) {
  Open();
  DeliverFour();
  ClickHeader(2);
  ClickHeader(2);  // the most requests first: the Siemens device
  List()->setFocus();
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, RowCentre(0));
  EXPECT_EQ(SelectedMac(), QStringLiteral("00:0e:8c:12:34:56"));
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::ControlModifier, RowCentre(1));
  EXPECT_EQ(SelectedMac(), QStringLiteral("00:0e:8c:12:34:56")) << "the upper row as shown, not the first to arrive";

  // The camera asks eleven times more: it moves to the top, and the selection stays with its devices.
  Deliver(std::vector<std::vector<std::uint8_t>>(11, DhcpFrom(kLocal, "Camera-1", {}, 9)));
  EXPECT_EQ(Column(0).first(), QStringLiteral("02:00:00:00:00:03"));
  QStringList selected;
  for (const QModelIndex& index : List()->selectionModel()->selectedRows()) selected << index.data().toString();
  selected.sort();
  EXPECT_EQ(selected, (QStringList{"00:0e:8c:12:34:56", "00:30:de:0a:00:07"}));

  List()->SelectRows({1});
  ASSERT_EQ(SelectedMac(), QStringLiteral("00:0e:8c:12:34:56"));
  server::SetIpText(*Ip(IDC_CLIENT_IP), "192.168.0.50");
  host.arpScript.push_back(FakeHostServices::ArpScript::Answer(kSiemens));
  const std::size_t sentBefore = host.sent().size();
  dialog->OnBnClickedWrite();
  EXPECT_EQ(Message(), QStringLiteral("New IP Assigned"));
  ASSERT_EQ(host.sent().size(), sentBefore + 1);
  EXPECT_EQ(wire::BootpMessage::FromDatagram(host.sent().back().bytes).hardwareAddress(), kSiemens);
}

// Makers are looked up for the rows drawn, once each; a sort by maker looks
// up the rest, and nothing is looked up twice.
TEST_F(ClientColumnsTest, MakersAreLookedUpForShownRowsOnceEach) {
  std::map<wire::MacAddress, int> lookups;
  makerOf = [&lookups](const wire::MacAddress& mac) -> std::optional<std::string> {
    ++lookups[mac];
    return "Maker " + std::to_string(mac[5]);
  };
  Open();
  std::vector<std::vector<std::uint8_t>> requests;
  for (std::uint8_t n = 0; n < 200; ++n) requests.push_back(RequestFrom({0x00, 0x30, 0xde, 0x00, 0x01, n}));
  DeliverAll(requests);
  ASSERT_EQ(List()->model()->rowCount(), 200);
  List()->scrollTo(List()->model()->index(0, 4));
  QCoreApplication::sendPostedEvents();
  List()->viewport()->repaint();
  ASSERT_EQ(Cell(0, 4), QStringLiteral("Maker 0"));
  const int shown = List()->viewport()->height() / List()->verticalHeader()->defaultSectionSize() + 2;
  EXPECT_GE(static_cast<int>(lookups.size()), 1);
  EXPECT_LE(static_cast<int>(lookups.size()), shown) << "rows never drawn were looked up";

  DeliverAll(requests);  // every device again: its maker stays with its row
  List()->viewport()->repaint();
  ClickHeader(4);
  EXPECT_EQ(lookups.size(), 200u);
  for (const auto& [mac, count] : lookups) EXPECT_EQ(count, 1) << wire::FormatMac(mac);
  EXPECT_EQ(Cell(0, 4), QStringLiteral("Maker 0"));
  EXPECT_EQ(Cell(1, 4), QStringLiteral("Maker 1"));
  EXPECT_EQ(Cell(2, 4), QStringLiteral("Maker 10")) << "as text";

  // A clear forgets them with the rows.
  QTest::mouseClick(Control<QPushButton>(IDC_CLEAR_LIST), Qt::LeftButton);
  Deliver({requests[5]});
  EXPECT_EQ(Cell(0, 4), QStringLiteral("Maker 5"));
  EXPECT_EQ((lookups[wire::MacAddress{0x00, 0x30, 0xde, 0x00, 0x01, 5}]), 2);
}

// The filter keeps the rows that hold its text in any column, letter case
// ignored; Escape empties it and the dialog stays.
TEST_F(ClientColumnsTest, FilterKeepsRowsHoldingItsTextInAnyColumn) {
  Open();
  DeliverFour();
  QLineEdit* filter = dialog->clientFilter();
  ASSERT_NE(filter, nullptr);
  Key(Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(filter->hasFocus()) << "Ctrl+F goes to the filter";
  Type(QStringLiteral("ACME"));
  EXPECT_EQ(Column(0), (QStringList{"00:30:de:0a:00:07"}));
  filter->setText(QStringLiteral("siemens"));
  EXPECT_EQ(Column(0), (QStringList{"00:0e:8c:12:34:56"}));
  filter->setText(QStringLiteral("dhcp"));
  EXPECT_EQ(Column(0).size(), 3);
  filter->setText(QStringLiteral("02:00"));
  EXPECT_EQ(Column(0), (QStringList{"02:00:00:00:00:03"}));

  // A row shown through the filter is selected as any other.
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, RowCentre(0));
  EXPECT_EQ(SelectedMac(), QStringLiteral("02:00:00:00:00:03"));

  filter->setFocus();
  Key(Qt::Key_Escape);
  EXPECT_EQ(filter->text(), QString());
  EXPECT_TRUE(dialog->isVisible()) << "Escape in a filter with text only empties it";
  EXPECT_EQ(Column(0).size(), 4);
}

}  // namespace
}  // namespace tarnwick::ui::testing
