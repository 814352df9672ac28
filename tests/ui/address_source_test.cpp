// Where a device takes its address at start-up, from the dialog: the client
// row menu's entries, the offer after a Write, and the relation window's row
// menu, driven through the real dialog over the fake host services and a
// fake EtherNet/IP device. The operations run only when the test runs them:
// meanwhile the dialog goes on taking requests.
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "dialog_test_support.h"
#include "support/fake_enip_device.h"

namespace tarnwick::ui::testing {
namespace {

// kMac1 is the attached device's client, shown in colon form in the history checks; kMac2 and
// kMac3 are further clients.
constexpr wire::MacAddress kMac1{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
constexpr wire::MacAddress kMac2{0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
constexpr wire::MacAddress kMac3{0x02, 0x00, 0x00, 0x00, 0x00, 0x03};
// The address the fake device is attached at, sent as kMac1's ciaddr and typed in as the Write
// target.
constexpr Ipv4Address kDevice{192, 168, 0, 50};

class AddressSourceDialogTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    AddAdapter(host, AdapterA());
    // Each test starts with adapter A present and the fake device attached to the fake host at
    // kDevice.
    device.Attach(host, kDevice);
  }

  // Right-clicks `row` of `list`, hands the open menu to `inspect`, then closes it.
  static void WithRowMenu(CListCtrl* list, int row, const std::function<void(QMenu*)>& inspect) {
    ModalWatchdog watchdog;
    bool seen = false;
    // The emit below returns only after the menu closes, so the inspection is queued on a zero
    // timer to run once the menu's own event loop is going.
    QTimer::singleShot(0, [&] {
      // A failed ASSERT here returns from the lambda only; seen then stays false, and the check
      // after the emit fails too.
      ASSERT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() != nullptr; })) << "no row menu";
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      seen = true;
      inspect(menu);
      // Closing ends the menu's loop, which lets the emit return.
      menu->close();
    });
    emit list->customContextMenuRequested(list->visualRect(list->model()->index(row, 0)).center());
    EXPECT_TRUE(seen);
  }
  // Compares the whole entry text exactly, as UTF-8.
  static QAction* Entry(QMenu* menu, const char* text) {
    for (QAction* action : menu->actions()) {
      if (action->text() == QString::fromUtf8(text)) return action;
    }
    ADD_FAILURE() << "no entry " << text;
    return nullptr;
  }
  // Order is keep, BOOTP, DHCP, matching the vectors the tests compare against.
  static std::vector<bool> SourceEntriesEnabled(QMenu* menu) {
    return {Entry(menu, kStrKeepAddress)->isEnabled(), Entry(menu, kStrTakeByBootp)->isEnabled(),
            Entry(menu, kStrTakeByDhcp)->isEnabled()};
  }
  QMessageBox* Box(QWidget* parent, const char* name) const {
    return parent->findChild<QMessageBox*>(QString::fromLatin1(name));
  }
  // Reads the whole history; a read error fails the test, and the records returned are whatever
  // the read left.
  std::vector<plan::HistoryRecord> History() const {
    plan::HistoryReadResult read;
    EXPECT_EQ(dialog->history().Read(read), std::nullopt);
    return read.records;
  }

  tarnwick::testing::FakeEnipDevice device;
};

TEST_F(AddressSourceDialogTest, TheClientMenuKeepsTheAddressWhileTheDialogGoesOnAndShowsTheResult) {
  Open();
  // The first device names its address (ciaddr); nothing is known of the second.
  Deliver({RequestFrom(kMac1, 1, kDevice), RequestFrom(kMac2)});
  // Row 1 is kMac2, whose request named no address, so none of the three entries applies.
  WithRowMenu(List(), 1, [](QMenu* menu) {
    EXPECT_EQ(SourceEntriesEnabled(menu), (std::vector<bool>{false, false, false})) << "no known address";
  });
  WithRowMenu(List(), 0, [](QMenu* menu) {
    EXPECT_EQ(SourceEntriesEnabled(menu), (std::vector<bool>{true, true, true}));
    Entry(menu, kStrKeepAddress)->trigger();
  });

  // Handed over, not run: the dialog's own thread never spoke to the device.
  EXPECT_EQ(addressSourceJobs.pending(), 1u);
  EXPECT_TRUE(host.tcpCalls().empty());
  // Meanwhile the list keeps taking requests, and the entries wait for the result.
  Deliver({RequestFrom(kMac3)});
  EXPECT_EQ(List()->model()->rowCount(), 3);
  WithRowMenu(List(), 0, [](QMenu* menu) {
    EXPECT_EQ(SourceEntriesEnabled(menu), (std::vector<bool>{false, false, false})) << "one at a time";
  });

  // The job runs here on the test's thread, and its result reaches the dialog at the OnTimer call
  // that follows; the box is looked up only after that call.
  ASSERT_TRUE(addressSourceJobs.RunOne());
  dialog->OnTimer();
  QMessageBox* box = Box(dialog.get(), "addressSourceBox");
  ASSERT_NE(box, nullptr) << "no result box";
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->icon(), QMessageBox::Information);
  // The text names the device, its old source (DHCP, control 2) and the new one (static, control
  // 0).
  EXPECT_EQ(box->text(), QStringLiteral("192.168.0.50: Press line 4, vendor id 291, serial 0xc0ffee01\n"
                                        "was: DHCP (configuration control 0x00000002)\n"
                                        "kept: static, confirmed (configuration control 0x00000000)"));
  // control 0 shows that the fake device itself now holds the static setting, not just the
  // message.
  EXPECT_EQ(device.control, 0u);
  const auto records = History();
  ASSERT_EQ(records.size(), 1u);
  // Only the keep leaves a record, with the row's MAC and address.
  EXPECT_EQ(records[0].source, "keep");
  EXPECT_EQ(records[0].mac, "00:1a:2b:3c:4d:5e");
  EXPECT_EQ(records[0].ip, "192.168.0.50");
  EXPECT_EQ(records[0].result, "kept: static, confirmed");
  // The box is shown without blocking, so the test closes it itself.
  box->accept();
}

TEST_F(AddressSourceDialogTest, ARefusalIsShownAsAWarningWithTheDevicesReason) {
  Open();
  // The fake answers the set with general status 0x0e, which the box reports as attribute not
  // settable.
  device.setStatus = 0x0e;
  Deliver({RequestFrom(kMac1, 1, kDevice)});
  WithRowMenu(List(), 0, [](QMenu* menu) { Entry(menu, kStrTakeByBootp)->trigger(); });
  ASSERT_TRUE(addressSourceJobs.RunOne());
  dialog->OnTimer();
  QMessageBox* box = Box(dialog.get(), "addressSourceBox");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->icon(), QMessageBox::Warning);
  EXPECT_TRUE(box->text().endsWith(
      "BOOTP not set: 192.168.0.50 refused the change to BOOTP: attribute not settable (general status 0x0e)"))
      << box->text().toStdString();
  // control is still 2: the refused change left the device's DHCP setting in place.
  EXPECT_EQ(device.control, 2u);
  box->accept();
}

TEST_F(AddressSourceDialogTest, AfterAWriteAnEtherNetIpDeviceIsOfferedToKeepItsAddressInOneClick) {
  Open();
  Deliver({RequestFrom(kMac1)});
  // Clicking the row selects the client the Write then applies to.
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualRect(List()->model()->index(0, 0)).center());
  server::SetIpText(*Ip(IDC_CLIENT_IP), "192.168.0.50");
  // A scripted ARP answer from kMac1 is queued for the Write.
  host.arpScript.push_back(FakeHostServices::ArpScript::Answer(kMac1));
  QTest::mouseClick(Control<QPushButton>(IDC_WRITE), Qt::LeftButton);
  ASSERT_EQ(Message(), QStringLiteral("New IP Assigned"));

  // The device is asked where it takes its address; nothing is set yet.
  ASSERT_TRUE(addressSourceJobs.RunOne());
  dialog->OnTimer();
  QMessageBox* offer = Box(dialog.get(), "keepOffer");
  ASSERT_NE(offer, nullptr) << "no offer";
  EXPECT_TRUE(offer->isVisible());
  EXPECT_EQ(offer->text(), QStringLiteral("Keep 192.168.0.50 on the device?"));
  EXPECT_EQ(offer->informativeText(),
            QStringLiteral("Press line 4, vendor id 291, serial 0xc0ffee01 takes its address by DHCP at start-up: it "
                           "asks again at its next power-up. Kept, it starts with 192.168.0.50."));
  EXPECT_TRUE(device.sets.empty());
  EXPECT_EQ(Message(), QStringLiteral("New IP Assigned")) << "the message area stays as Write left it";

  // The keep button is found by object name; clicking it hands over a second job, which the next
  // RunOne runs.
  QTest::mouseClick(offer->findChild<QPushButton*>(QStringLiteral("keep")), Qt::LeftButton);
  ASSERT_TRUE(addressSourceJobs.RunOne());
  dialog->OnTimer();
  QMessageBox* box = Box(dialog.get(), "addressSourceBox");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().endsWith("kept: static, confirmed (configuration control 0x00000000)"))
      << box->text().toStdString();
  EXPECT_EQ(device.control, 0u);
  const auto records = History();
  // Two records: the Write's assigned line first, then the keep.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].result, "assigned");
  EXPECT_EQ(records[1].source, "keep");
  EXPECT_EQ(records[1].result, "kept: static, confirmed");
  box->accept();
}

TEST_F(AddressSourceDialogTest, AWriteToADeviceThatIsNoEtherNetIpDeviceOffersNothing) {
  Open();
  // Refused connections at .60 stand for a host that is not an EtherNet/IP device, so the read
  // ends without a box or an offer.
  host.tcpPeers[{192, 168, 0, 60}].connectFailure = net::ErrorKind::kConnectionRefused;
  Deliver({RequestFrom(kMac2)});
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualRect(List()->model()->index(0, 0)).center());
  server::SetIpText(*Ip(IDC_CLIENT_IP), "192.168.0.60");
  host.arpScript.push_back(FakeHostServices::ArpScript::Answer(kMac2));
  QTest::mouseClick(Control<QPushButton>(IDC_WRITE), Qt::LeftButton);
  ASSERT_EQ(Message(), QStringLiteral("New IP Assigned"));
  ASSERT_TRUE(addressSourceJobs.RunOne());
  dialog->OnTimer();
  EXPECT_EQ(Box(dialog.get(), "keepOffer"), nullptr);
  EXPECT_EQ(Box(dialog.get(), "addressSourceBox"), nullptr);
  // 25 pauses over 5 s gives 200 ms per pause.
  EXPECT_EQ(addressSourcePacing.pauses, 25) << "a device just assigned is given 5 s to open its port";
  EXPECT_EQ(History().size(), 1u) << "a read leaves no line";
}

TEST_F(AddressSourceDialogTest, TheRelationWindowsRowMenuSetsTheListedDevice) {
  Open();
  ASSERT_EQ(dialog->relations().Add({kMac1, kDevice, {255, 255, 255, 0}, std::nullopt, "press1"}), std::nullopt);
  dialog->ShowRelationList();
  RelationListWindow* window = dialog->relationWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  WithRowMenu(window->table(), 0, [](QMenu* menu) {
    EXPECT_EQ(SourceEntriesEnabled(menu), (std::vector<bool>{true, true, true}));
    Entry(menu, kStrTakeByBootp)->trigger();
  });
  ASSERT_TRUE(addressSourceJobs.RunOne());
  dialog->OnTimer();
  QMessageBox* box = Box(window, "addressSourceBox");
  ASSERT_NE(box, nullptr) << "the result goes over the window that asked";
  EXPECT_TRUE(box->text().endsWith("source: BOOTP, confirmed (configuration control 0x00000001)"))
      << box->text().toStdString();
  // control 1 matches the BOOTP source the box reports.
  EXPECT_EQ(device.control, 1u);
  const auto records = History();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].mask, "255.255.255.0") << "the listed device's mask";
  box->accept();
}

}  // namespace
}  // namespace tarnwick::ui::testing
