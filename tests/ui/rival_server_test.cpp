// Another DHCP server on the segment, as the dialog warns of it: a line after
// whatever the message area shows, once per server, over the fake host.
#include <QPushButton>

#include "dialog_test_support.h"

namespace tarnwick::ui::testing {
namespace {

constexpr wire::MacAddress kMac1{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
constexpr wire::MacAddress kMac2{0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
const Ipv4Address kRival(192, 168, 0, 9);
const QString kWarning =
    QStringLiteral("Another DHCP server is active on this network: 192.168.0.9 (MAC 02:00:00:00:00:09)");

// A DHCPREQUEST from `mac` that takes the other server's offer.
std::vector<std::uint8_t> RequestToRival(const wire::MacAddress& mac) {
  return tarnwick::testing::BootpFrame{
      .chaddr = mac,
      .options = std::vector<std::uint8_t>{53, 1, 3, 54, 4, 192, 168, 0, 9, 50, 4, 192, 168, 0, 100, 255}}
      .Bytes();
}

class RivalServerTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    AddAdapter(host, AdapterA());
    net::ArpEntry neighbour;
    neighbour.address = kRival;
    neighbour.physicalAddressLength = 6;
    neighbour.physicalAddress = {0x02, 0x00, 0x00, 0x00, 0x00, 0x09};
    host.arpTable = {neighbour};
  }
};

TEST_F(RivalServerTest, WarningIsALineAfterTheMessageOncePerServerUntilClear) {
  Open();
  const auto controls = dialog->findChildren<QWidget*>().size();
  Deliver({RequestToRival(kMac1)});
  EXPECT_EQ(Message(), kWarning);
  Deliver({RequestToRival(kMac2), RequestToRival(kMac1)});
  EXPECT_EQ(Message(), kWarning) << "once per server";

  // A BOOTP device's Write: the Part's texts first, the warning after each.
  Deliver({RequestFrom(kMac2)});
  List()->SelectRows({1});
  ASSERT_EQ(SelectedMac(), QStringLiteral("02:00:00:00:00:02"));
  QStringList seen;
  QObject::connect(Control<QPlainTextEdit>(IDC_MESSAGE), &QPlainTextEdit::textChanged,
                   [&] { seen.append(Message()); });
  QTest::mouseClick(Control<QPushButton>(IDC_WRITE), Qt::LeftButton);
  ASSERT_FALSE(seen.isEmpty());
  EXPECT_EQ(seen.front(), kWarning) << "the Write's empty text, then the warning";
  EXPECT_EQ(seen[1], QStringLiteral("Checking IP..\n") + kWarning);
  EXPECT_EQ(Message(), QStringLiteral("Assigning IP failed\n"
                                      "the device does not answer ARP at the address within 15 s\n") +
                           kWarning);
  EXPECT_EQ(dialog->findChildren<QWidget*>().size(), controls) << "no control added";

  QTest::mouseClick(Control<QPushButton>(IDC_CLEAR_MESSAGE), Qt::LeftButton);
  EXPECT_EQ(Message(), QString()) << "Clear empties the whole area";
  Deliver({RequestToRival(kMac1)});
  EXPECT_EQ(Message(), QString()) << "the server was named already";
}

TEST_F(RivalServerTest, AnotherAdapterStartsAfreshAndWarnsAgain) {
  AddAdapter(host, AdapterB());
  Open();
  Deliver({RequestToRival(kMac1)});
  ASSERT_EQ(Message(), kWarning);
  Combo()->setFocus();
  QTest::keyClick(Combo(), Qt::Key_End);  // the operator picks B, the second adapter
  ASSERT_TRUE(Combo()->currentText().startsWith(QStringLiteral("B"))) << Combo()->currentText().toStdString();
  EXPECT_EQ(Message(), QString()) << "the old segment's warning goes with it";
  dialog->OnTimer();  // listens on B
  Deliver({RequestToRival(kMac1)});
  EXPECT_EQ(Message(), kWarning) << "told again on this segment";
}

}  // namespace
}  // namespace tarnwick::ui::testing
