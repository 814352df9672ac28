// Start-up, the adapter choice, "R" and "&Close" of the main dialog.
#include <QKeyEvent>
#include <QSignalSpy>

#include "dialog_test_support.h"
#include "net/host_files.h"
#include "settings/settings.h"

namespace tarnwick::ui::testing {
namespace {

using FieldTexts = std::vector<std::string>;

class StartupTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    AddAdapter(host, AdapterA());
    AddAdapter(host, AdapterB());
  }
  // A client row, so that emptying the list shows.
  void AddClient() { Deliver({RequestFrom({2, 0, 0, 0, 0, 1})}); }
  // Puts the caret in the first field of the IP control with its text selected, then types the
  // whole dotted address as keystrokes; the check after the first use shows that all four parts
  // land across the fields, as an operator's typing would.
  void TypeInto(int ipControl, const char* text) {
    Ip(ipControl)->Field(0)->setFocus();
    Ip(ipControl)->Field(0)->selectAll();
    testing::Type(QString::fromLatin1(text));
  }
};

TEST_F(StartupTest, SettingsHoldingAnAddressOfBSelectBAndShowBsValues) {
  WriteSettings("[CONFIG]\nIP=10.0.0.77\nSUBNET=255.255.255.0\nGATEWAY=10.0.0.254\n");
  Open();
  EXPECT_EQ(Combo()->currentText().toStdString(), AdapterB().DisplayName());
  EXPECT_EQ(Fields(), (FieldTexts{"10.0.0.5", "10.0.0.6", "255.0.0.0", "0.0.0.0"}));
  EXPECT_EQ(List()->model()->rowCount(), 0);

  // Opening the dialog binds nothing; the first timer tick opens the socket, on the selected
  // adapter's address and the server port 67.
  dialog->OnTimer();  // listening starts for B
  ASSERT_TRUE(host.openSocket());
  EXPECT_EQ(host.openSocket()->boundAddress, (Ipv4Address{10, 0, 0, 5}));
  EXPECT_EQ(host.openSocket()->boundPort, 67);
}

class OddNameTest : public DialogFixture {};

// The bytes that are not UTF-8 reach the combo only as replacement characters, so the shown text
// cannot be matched byte for byte against the adapter; the socket must still bind to that
// adapter's address and not to the any-address.
TEST_F(OddNameTest, AnAdapterNameThatIsNotUtf8StillSelectsThatAdapterForListening) {
  testing::AdapterFixture odd = AdapterA();
  odd.friendlyName = "eth\xff";
  odd.description = "Caf\xe9 port";  // Latin-1, as some drivers report it
  AddAdapter(host, odd);
  Open();
  // Each invalid byte, whether in the name or the Latin-1 description, shows as one U+FFFD.
  EXPECT_EQ(Combo()->currentText(), QString::fromUtf8("eth\xef\xbf\xbd - Caf\xef\xbf\xbd port"));
  dialog->OnTimer();
  ASSERT_TRUE(host.openSocket());
  EXPECT_EQ(host.openSocket()->boundAddress, odd.address) << "listening fell back to every interface";
}

TEST_F(StartupTest, WithoutSettingsTheDefaultsFromASelectA) {
  Open();
  EXPECT_EQ(Combo()->currentText().toStdString(), AdapterA().DisplayName());
  EXPECT_EQ(Combo()->count(), 2);
  EXPECT_EQ(Fields(), (FieldTexts{"192.168.0.10", "192.168.0.11", "255.255.255.0", "192.168.0.1"}));
  EXPECT_EQ(dialog->iniPath(), IniPath());
  // Loading the defaults must leave the settings file uncreated.
  EXPECT_FALSE(std::filesystem::exists(IniPath()));  // reading never writes
}

TEST_F(StartupTest, WithoutAdaptersThePlaceholderKeepsTheLoadedValues) {
  host.adapters.clear();
  host.addressTable.clear();
  WriteSettings("[CONFIG]\nIP=172.16.0.9\nSUBNET=255.255.0.0\nGATEWAY=172.16.0.254\n");
  Open();
  EXPECT_EQ(Combo()->count(), 1);
  EXPECT_EQ(Combo()->currentText(), QStringLiteral("--------"));
  EXPECT_EQ(Fields(), (FieldTexts{"0.0.0.0", "172.16.0.9", "255.255.0.0", "172.16.0.254"}));
  dialog->OnTimer();
  ASSERT_TRUE(host.openSocket());
  EXPECT_EQ(host.openSocket()->boundAddress, Ipv4Address{});  // every interface
}

TEST_F(StartupTest, ChoosingAReplacesTypedValuesAndEmptiesTheList) {
  WriteSettings("[CONFIG]\nIP=10.0.0.77\n");
  Open();
  AddClient();
  ASSERT_EQ(List()->model()->rowCount(), 1);
  TypeInto(IDC_CLIENT_IP, "10.9.9.9");
  ASSERT_EQ(IpText(IDC_CLIENT_IP), "10.9.9.9");

  Combo()->setFocus();
  QTest::keyClick(Combo(), Qt::Key_Home);  // the operator picks A, the first item
  EXPECT_EQ(Combo()->currentText().toStdString(), AdapterA().DisplayName());
  EXPECT_EQ(Fields(), (FieldTexts{"192.168.0.10", "192.168.0.11", "255.255.255.0", "192.168.0.1"}));
  EXPECT_EQ(List()->model()->rowCount(), 0);
}

// Picking the adapter already selected keeps the typed client IP and gateway, but still empties
// the list and restarts listening.
TEST_F(StartupTest, TheSameAdapterAgainKeepsTheFieldsButEmptiesTheList) {
  Open();
  AddClient();
  TypeInto(IDC_CLIENT_IP, "192.168.0.99");
  TypeInto(IDC_GATEWAY, "192.168.0.254");
  const int socketsBefore = static_cast<int>(host.sockets().size());

  // The operator opens the list and picks the item already selected.
  CComboBox* combo = Combo();
  // The spy counts only operator choices; the click on the popup may arrive after mouseClick
  // returns, hence the wait of up to one second.
  QSignalSpy chosen(combo, &CComboBox::selectionChanged);
  combo->showPopup();
  QAbstractItemView* view = combo->view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  const QModelIndex current = view->model()->index(combo->currentIndex(), 0);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(current).center());
  if (chosen.count() == 0) chosen.wait(1000);
  ASSERT_EQ(chosen.count(), 1);

  EXPECT_EQ(Fields(), (FieldTexts{"192.168.0.10", "192.168.0.99", "255.255.255.0", "192.168.0.254"}));
  EXPECT_EQ(List()->model()->rowCount(), 0);
  // A restart shows as exactly one socket more than before the pick.
  dialog->OnTimer();  // listening restarted: the next tick makes a new socket
  EXPECT_EQ(static_cast<int>(host.sockets().size()), socketsBefore + 1);
}

// Filling the combo, SelectString, SetCurSel and Refresh must all stay silent; only the keyboard
// End raises exactly one selectionChanged.
TEST_F(StartupTest, ProgrammaticSelectionsRaiseNoSelectionEvent) {
  Open();
  QSignalSpy chosen(Combo(), &CComboBox::selectionChanged);
  dialog->FillAdapterCombo();
  EXPECT_EQ(Combo()->SelectString(AdapterB().DisplayName()), 1);
  Combo()->SetCurSel(0);
  dialog->OnBnClickedRefresh();
  EXPECT_EQ(chosen.count(), 0);

  Combo()->setFocus();
  QTest::keyClick(Combo(), Qt::Key_End);
  EXPECT_EQ(chosen.count(), 1);
  EXPECT_EQ(Combo()->currentText().toStdString(), AdapterB().DisplayName());
}

// One Refresh scenario: how the host changes before "R", the combo texts expected after it, the
// selected text, and the four fields both right after "R" and after the next timer tick.
struct RefreshCase {
  const char* name;
  std::function<void(FakeHostServices&)> changeHost;
  QStringList items;
  QString selected;
  FieldTexts fields;  // after "R"
  FieldTexts fieldsAfterTick;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const RefreshCase& c, std::ostream* os) { *os << c.name; }

class RefreshTest : public StartupTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(RefreshTest, RefreshKeepsOrReplacesTheSelection) {
  const RefreshCase& c = GetParam();
  WriteSettings("[CONFIG]\nIP=10.0.0.77\n");  // B selected
  Open();
  AddClient();
  TypeInto(IDC_CLIENT_IP, "10.1.2.3");
  c.changeHost(host);

  QTest::mouseClick(Control<QPushButton>(IDC_REFRESH), Qt::LeftButton);

  QStringList items;
  for (int i = 0; i < Combo()->count(); ++i) items << Combo()->itemText(i);
  EXPECT_EQ(items, c.items);
  EXPECT_EQ(Combo()->currentText(), c.selected);
  EXPECT_EQ(Fields(), c.fields);
  EXPECT_EQ(List()->model()->rowCount(), 0);
  dialog->OnTimer();
  EXPECT_EQ(Fields(), c.fieldsAfterTick);
}

const QString kA = QString::fromStdString(AdapterA().DisplayName());
const QString kB = QString::fromStdString(AdapterB().DisplayName());

INSTANTIATE_TEST_SUITE_P(
    Cases, RefreshTest,
    ::testing::Values(
        RefreshCase{"BothPresent", [](FakeHostServices&) {}, {kA, kB}, kB,
                    {"10.0.0.5", "10.1.2.3", "255.0.0.0", "0.0.0.0"},
                    {"10.0.0.5", "10.1.2.3", "255.0.0.0", "0.0.0.0"}},
        RefreshCase{"SelectedOneGone", [](FakeHostServices& h) { RemoveAdapter(h, AdapterB()); }, {kA}, kA,
                    {"192.168.0.10", "192.168.0.11", "255.255.255.0", "192.168.0.1"},
                    {"192.168.0.10", "192.168.0.11", "255.255.255.0", "192.168.0.1"}},
        RefreshCase{"AllGone",
                    [](FakeHostServices& h) {
                      RemoveAdapter(h, AdapterA());
                      RemoveAdapter(h, AdapterB());
                    },
                    {QStringLiteral("--------")}, QStringLiteral("--------"),
                    {"10.0.0.5", "10.1.2.3", "255.0.0.0", "0.0.0.0"},
                    {"0.0.0.0", "10.1.2.3", "255.0.0.0", "0.0.0.0"}},
        RefreshCase{"SelectedAddressChanged",
                    [](FakeHostServices& h) {
                      // Index 1 is B, the second adapter SetUp added; the adapter entry and the
                      // address table are both changed so they agree.
                      h.adapters[1].firstUnicast = Ipv4Address{10, 0, 0, 8};
                      h.addressTable[1].address = Ipv4Address{10, 0, 0, 8};
                    },
                    {kA, kB}, kB, {"10.0.0.5", "10.1.2.3", "255.0.0.0", "0.0.0.0"},
                    {"10.0.0.8", "10.1.2.3", "255.0.0.0", "0.0.0.0"}}),
    [](const ::testing::TestParamInfo<RefreshCase>& info) { return std::string(info.param.name); });

// The selection is matched by prefix and without regard to case: "lan - port" matches both names,
// and index 0 is returned.
TEST_F(StartupTest, PrefixSelectionPicksTheFirstItemBeginningWithTheText) {
  host.adapters.clear();
  host.addressTable.clear();
  const AdapterFixture port{"LAN", "Port", 7, {192, 168, 7, 1}, {255, 255, 255, 0}, std::nullopt};
  const AdapterFixture port2{"LAN", "Port 2", 8, {192, 168, 8, 1}, {255, 255, 255, 0}, Ipv4Address{192, 168, 8, 254}};
  AddAdapter(host, port2);
  AddAdapter(host, port);
  WriteSettings("[CONFIG]\nIP=192.168.7.50\n");
  Open();
  ASSERT_EQ(Combo()->currentText(), QStringLiteral("LAN - Port"));
  EXPECT_EQ(Combo()->SelectString("lan - port"), 0);  // the first of the two that begin so

  RemoveAdapter(host, port);
  QTest::mouseClick(Control<QPushButton>(IDC_REFRESH), Qt::LeftButton);
  EXPECT_EQ(Combo()->currentText(), QStringLiteral("LAN - Port 2"));
  EXPECT_EQ(Fields(), (FieldTexts{"192.168.8.1", "192.168.8.2", "255.255.255.0", "192.168.8.254"}));

  // With nothing selected, the prefix search still finds index 0; a text that matches nothing
  // returns -1 and leaves the current item as it was.
  Combo()->SetCurSel(-1);
  EXPECT_EQ(Combo()->SelectString("lan - port"), 0);
  EXPECT_EQ(Combo()->currentText(), QStringLiteral("LAN - Port 2"));
  EXPECT_EQ(Combo()->SelectString("WAN"), -1);  // nothing found: the selection stays
  EXPECT_EQ(Combo()->currentText(), QStringLiteral("LAN - Port 2"));
}

// How the operator ends the dialog.
struct EndingCase {
  // How the dialog is ended; whether the typed values must then be in the file; and exec's
  // expected result.
  const char* name;
  std::function<void(CTarnwickDlg&)> end;
  bool saves;
  int result;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class EndingTest : public StartupTest, public ::testing::WithParamInterface<EndingCase> {};

// Only the Close button saves; Escape, the close box and the window menu leave the file byte for
// byte as it was.
TEST_P(EndingTest, OnlyCloseWritesTheSettings) {
  const EndingCase& c = GetParam();
  const std::string before = "[CONFIG]\nIP=192.168.0.77\n";
  WriteSettings(before);
  Open();
  TypeInto(IDC_CLIENT_IP, "192.168.0.42");
  TypeInto(IDC_SUBNET_MASK, "255.255.255.128");
  Ip(IDC_GATEWAY)->Field(0)->setFocus();
  // Clearing all four gateway fields leaves it blank, and the save stores a blank gateway as
  // 0.0.0.0.
  for (int i = 0; i < CIPAddressCtrl::kFields; ++i) Ip(IDC_GATEWAY)->Field(i)->clear();  // blank gateway

  // The ending is queued at zero delay so that it runs inside exec's event loop; ending the dialog
  // before exec starts would leave no modal loop to return from.
  QTimer::singleShot(0, dialog.get(), [this, &c] { c.end(*dialog); });
  ModalWatchdog watchdog;
  const int result = dialog->exec();

  EXPECT_EQ(result, c.result);
  if (c.saves) {
    EXPECT_EQ(settings::LoadSettings(IniPath(), "0.0.0.0", net::PlatformHostFiles()),
              (settings::AddressSettings{"192.168.0.42", "255.255.255.128", "0.0.0.0"}));
  } else {
    EXPECT_EQ(ReadFile(IniPath()), before);
  }
  // Every ending destroys the window: socket library released, records freed.
  EXPECT_EQ(host.socketLibraryReleases(), 1);
  EXPECT_EQ(dialog->clients().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndingTest,
    ::testing::Values(
        EndingCase{"CloseButton",
                   [](CTarnwickDlg& d) {
                     // The Close button is found through its IDOK control id.
                     QTest::mouseClick(qobject_cast<QPushButton*>(d.GetDlgItem(IDOK)), Qt::LeftButton);
                   },
                   true, QDialog::Accepted},
        EndingCase{"Escape", [](CTarnwickDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, false,
                   QDialog::Rejected},
        EndingCase{"CloseBox", [](CTarnwickDlg& d) { d.close(); }, false, QDialog::Rejected},
        EndingCase{"WindowMenuClose", [](CTarnwickDlg& d) { d.OnSysCommand(0xF060, 0); }, false,
                   QDialog::Rejected}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::ui::testing
