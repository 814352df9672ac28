// The Write options: the DNS servers and domain name Write hands a device
// whose relation list entry gives none, kept in the settings file and
// edited in a small dialog from the main dialog's context menu.
#include <QLabel>
#include <QMenu>

#include "dialog_test_support.h"
#include "plan/plan.h"
#include "net/host_files.h"
#include "settings/settings.h"
#include "ui/relation_edit_dialog.h"
#include "ui/write_options_dialog.h"

namespace tarnwick::ui::testing {
namespace {

constexpr wire::MacAddress kMac1{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};

// A BOOTP client's request whose vendor area starts with the cookie.
std::vector<std::uint8_t> CookieRequestFrom(const wire::MacAddress& mac) {
  return tarnwick::testing::BootpFrame{.xid = 0xCAFE0002, .chaddr = mac}.Bytes();
}

class WriteOptionsTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    AddAdapter(host, AdapterA());
  }

  // Opens the Write options from the context menu's command and lets
  // `handle` fill them in; then presses OK, unless `handle` closed the dialog.
  // With `refusal`, OK is expected to be refused: the box's text goes there,
  // and the dialog is then cancelled.
  void EditOptions(const std::function<void(WriteOptionsDialog&)>& handle, QString* refusal = nullptr) {
    ModalWatchdog watchdog;
    bool seen = false;
    QTimer::singleShot(0, [&] {
      ASSERT_TRUE(WaitUntil([] { return qobject_cast<WriteOptionsDialog*>(QApplication::activeModalWidget()); }))
          << "no Write options dialog";
      auto* options = qobject_cast<WriteOptionsDialog*>(QApplication::activeModalWidget());
      seen = true;
      title = options->windowTitle();
      handle(*options);
      if (refusal != nullptr) {
        // OK's refusal is a box over the dialog: read it, close it, then cancel.
        QTimer::singleShot(0, [&, options] {
          ASSERT_TRUE(WaitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }));
          auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          *refusal = box->text();
          box->done(QMessageBox::Ok);
          QTimer::singleShot(0, options, [options] { options->reject(); });
        });
      }
      if (options->isVisible()) options->accept();
    });
    dialog->OnSysCommand(IDM_WRITE_OPTIONS, 0);
    EXPECT_TRUE(seen);
  }

  // A Write of the selected client at 192.168.0.50 that its ARP check confirms; the reply's bytes.
  std::vector<std::uint8_t> WriteClient(std::size_t row, const wire::MacAddress& mac) {
    List()->setFocus();
    List()->SelectRows({static_cast<int>(row)});
    server::SetIpText(*Ip(IDC_CLIENT_IP), "192.168.0.50");
    host.arpScript.push_back(FakeHostServices::ArpScript::Answer(mac));
    const std::size_t before = host.sent().size();
    dialog->OnBnClickedWrite();
    EXPECT_EQ(Message(), QStringLiteral("New IP Assigned"));
    EXPECT_EQ(host.sent().size(), before + 1);
    return host.sent().back().bytes;
  }
  // The vendor area's options up to and with the end option.
  static std::vector<std::uint8_t> VendorOptions(const std::vector<std::uint8_t>& reply) {
    std::size_t at = wire::BootpMessage::kVendOptions;
    while (at < reply.size() && reply[at] != 255) at += reply[at] == 0 ? 1 : 2 + std::size_t{reply[at + 1]};
    return {reply.begin() + wire::BootpMessage::kVendOptions,
            reply.begin() + static_cast<std::ptrdiff_t>(std::min(at + 1, reply.size()))};
  }

  QString title;
};

TEST_F(WriteOptionsTest, TheContextMenuOffersThemAfterTheRelationList) {
  Open();
  QStringList entries;
  ModalWatchdog watchdog;
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() != nullptr; })) << "no menu opened";
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    for (QAction* action : menu->actions()) entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    menu->close();
  });
  const QPoint background(5, dialog->height() - 5);
  QContextMenuEvent event(QContextMenuEvent::Mouse, background, dialog->mapToGlobal(background));
  QApplication::sendEvent(dialog.get(), &event);
  ASSERT_GE(entries.size(), 2);
  EXPECT_EQ(entries[0], QStringLiteral("&Relation list...\tCtrl+L"));
  EXPECT_EQ(entries[1], QStringLiteral("&Write options..."));
}

TEST_F(WriteOptionsTest, NoneUntilSetAndWritesReplyIsWhatItWas) {
  Open();
  EXPECT_EQ(dialog->writeNameService(), wire::NameService{});
  Deliver({CookieRequestFrom(kMac1)});
  const auto reply = WriteClient(0, kMac1);
  ASSERT_EQ(reply.size(), 300u);
  EXPECT_EQ(VendorOptions(reply), (std::vector<std::uint8_t>{1, 4, 255, 255, 255, 0, 3, 4, 192, 168, 0, 1, 255}));
  EXPECT_EQ(ReadFile(IniPath()).find("[WRITE]"), std::string::npos) << "nothing written for them";
}

TEST_F(WriteOptionsTest, CheckedSavedBesideTheOtherKeysAndSentByWrite) {
  WriteSettings("[ADAPTERS]\nINCLUDE=Lab bridge\n[CONFIG]\nIP=192.168.0.11\nSUBNET=255.255.255.0\n"
                "GATEWAY=192.168.0.1\n[RELATIONS]\nAUTO_ANSWER=0\n");
  Open();
  const std::string before = ReadFile(IniPath());

  // Refused: the box says why; the file and the options stay as they were.
  const struct {
    const char* dns;
    const char* domain;
    const char* said;
  } refusals[] = {
      {"192.168.0.2;10.0.0.53", "", "The DNS servers '192.168.0.2;10.0.0.53' are not valid"},
      {"127.0.0.1", "", "The DNS server 127.0.0.1 is a loopback address"},
      {"", "plant.example.", "The domain name 'plant.example.' is not valid"},
  };
  for (const auto& r : refusals) {
    QString said;
    EditOptions(
        [&](WriteOptionsDialog& options) {
          options.dns()->setText(QString::fromLatin1(r.dns));
          options.domain()->setText(QString::fromLatin1(r.domain));
        },
        &said);
    EXPECT_TRUE(said.startsWith(QString::fromLatin1(r.said))) << said.toStdString();
    EXPECT_EQ(ReadFile(IniPath()), before);
    EXPECT_EQ(dialog->writeNameService(), wire::NameService{});
  }
  EXPECT_EQ(title, QStringLiteral("bootp-tool - Write options"));

  EditOptions([](WriteOptionsDialog& options) {
    EXPECT_TRUE(options.dns()->text().isEmpty());
    options.dns()->setText(QStringLiteral("192.168.0.2  10.0.0.53"));
    options.domain()->setText(QStringLiteral("plant.example"));
  });
  const wire::NameService set{{Ipv4Address(192, 168, 0, 2), Ipv4Address(10, 0, 0, 53)}, "plant.example"};
  EXPECT_EQ(dialog->writeNameService(), set);
  const std::string after = ReadFile(IniPath());
  EXPECT_NE(after.find("[WRITE]"), std::string::npos) << after;
  EXPECT_EQ(settings::LoadWriteDefaults(IniPath(), net::PlatformHostFiles()),
            (settings::WriteDefaults{"192.168.0.2 10.0.0.53", "plant.example"}));
  for (const char* kept : {"INCLUDE=Lab bridge", "IP=192.168.0.11", "AUTO_ANSWER=0"}) {
    EXPECT_NE(after.find(kept), std::string::npos) << kept << "\n" << after;
  }

  // Write sends them behind mask and router, and the list records what was handed out.
  Deliver({CookieRequestFrom(kMac1)});
  const auto reply = WriteClient(0, kMac1);
  ASSERT_EQ(reply.size(), 300u);
  EXPECT_EQ(VendorOptions(reply),
            (std::vector<std::uint8_t>{1,  4,  255, 255, 255, 0,   3,   4,   192, 168, 0,   1,   6,   8,   192, 168,
                                       0,  2,  10,  0,   0,   53,  15,  13,  'p', 'l', 'a', 'n', 't', '.', 'e', 'x',
                                       'a', 'm', 'p', 'l', 'e', 255}));
  ASSERT_EQ(dialog->relations().entries().size(), 1u);
  EXPECT_EQ(dialog->relations().entries()[0].dns, set.servers);
  EXPECT_EQ(dialog->relations().entries()[0].domain, set.domain);

  // The next run starts with them; the dialog shows what the file holds.
  QTest::mouseClick(Control<QPushButton>(IDOK), Qt::LeftButton);
  dialog.reset();
  Open();
  EXPECT_EQ(dialog->writeNameService(), set);
  EditOptions([](WriteOptionsDialog& options) {
    EXPECT_EQ(options.dns()->text(), QStringLiteral("192.168.0.2 10.0.0.53"));
    EXPECT_EQ(options.domain()->text(), QStringLiteral("plant.example"));
    options.dns()->clear();
    options.domain()->clear();
  });
  EXPECT_EQ(dialog->writeNameService(), wire::NameService{});
  EXPECT_EQ(ReadFile(IniPath()).find("[WRITE]"), std::string::npos) << ReadFile(IniPath());
}

// A listed device's own DNS servers or domain name come before the Write
// options, each on its own.
TEST_F(WriteOptionsTest, ARelationListEntryGivesItsOwnFirst) {
  WriteSettings("[WRITE]\nDNS=192.168.0.2\nDOMAIN=plant.example\n");
  std::filesystem::create_directories(DataDir());
  std::ofstream(DataDir() / "relations.csv") << "mac,ip,mask,gateway,name,dns,domain\n"
                                                "00:1a:2b:3c:4d:5e,192.168.0.50,255.255.255.0,192.168.0.1,,10.0.0.53,\n";
  Open();
  Deliver({CookieRequestFrom(kMac1)});
  const auto options = VendorOptions(WriteClient(0, kMac1));
  const std::vector<std::uint8_t> expected{6, 4, 10, 0, 0, 53, 15, 13, 'p', 'l', 'a', 'n', 't', '.', 'e', 'x', 'a',
                                           'm', 'p', 'l', 'e', 255};
  ASSERT_GE(options.size(), 12 + expected.size());
  EXPECT_EQ(std::vector<std::uint8_t>(options.begin() + 12, options.end()), expected);
}

// Values put into the file by hand that are not valid are left out (and
// said on standard error); the dialog shows them to be put right. A file
// that can't be read is never replaced.
TEST_F(WriteOptionsTest, BadStoredValuesAreLeftOutAndAnUnreadableFileIsKept) {
  WriteSettings("[WRITE]\nDNS=127.0.0.1\nDOMAIN=plant.example\n");
  ::testing::internal::CaptureStderr();
  Open();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[WRITE] DNS ignored: The DNS server 127.0.0.1 is a loopback address"), std::string::npos) << err;
  EXPECT_EQ(dialog->writeNameService(), (wire::NameService{{}, "plant.example"}));
  EditOptions([](WriteOptionsDialog& options) {
    EXPECT_EQ(options.dns()->text(), QStringLiteral("127.0.0.1"));
    options.reject();
  });

  // Larger than a settings file may be: read as none, and never written over.
  const std::string large = "[CONFIG]\nIP=192.168.0.11\n; " + std::string(settings::kMaxSettingsFileSize, 'x') + "\n";
  WriteSettings(large);
  QString said;
  ::testing::internal::CaptureStderr();
  EditOptions([](WriteOptionsDialog& options) { options.dns()->setText(QStringLiteral("192.168.0.2")); }, &said);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(said.startsWith(QStringLiteral("The Write options could not be saved to "))) << said.toStdString();
  EXPECT_EQ(ReadFile(IniPath()), large);
  EXPECT_EQ(dialog->writeNameService(), (wire::NameService{{}, "plant.example"})) << "what Write had, unchanged";
}

}  // namespace
}  // namespace tarnwick::ui::testing
