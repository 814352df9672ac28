// The relation list window, its menus and shortcuts, and what Write adds to
// it, driven through the real dialog over the fake host services.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <set>

#include "dialog_test_support.h"
#include "plan/plan.h"
#include "plan/server_export.h"
#include "support/fake_enip_device.h"
#include "ui/relation_edit_dialog.h"

namespace tarnwick::ui::testing {
namespace {

// The same MAC as the first row of kTwoDevices, written there as 00:1a:2b:3c:4d:5e, so requests
// built from it match that listed device.
constexpr wire::MacAddress kMac1{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
// The MAC of the second row of kTwoDevices; the history test expects its maker to read as "local
// (random)".
constexpr wire::MacAddress kMac2{0x02, 0x00, 0x00, 0x00, 0x00, 0x02};

// The list as it is saved: the lowercase header, then two rows. The second row has an empty
// gateway and a name holding a comma, so the name is quoted. Its header line is 25 characters
// including the newline, which is why substr(25) elsewhere yields just the two data rows.
const std::string kTwoDevices =
    "mac,ip,mask,gateway,name\n"
    "00:1a:2b:3c:4d:5e,192.168.0.50,255.255.255.0,192.168.0.1,press1\n"
    "02:00:00:00:00:02,192.168.0.51,255.255.255.0,,\"Pump 3, hall B\"\n";

using ModalHandler = std::function<void(QWidget*)>;

// Runs `action`; each modal window that opens hands itself to the next
// handler, called from the event loop so that it may open another one. Fails
// when a handler got no window.
void WithModals(const std::function<void()>& action, std::vector<ModalHandler> handlers) {
  // Guards the whole exchange, so a modal window that no handler closes cannot hang the test.
  ModalWatchdog watchdog;
  // Windows already given a handler. The poll fires every 10 ms while one window stays open, and
  // without this set the same window would use up handler after handler.
  std::set<QWidget*> seen;
  // Index of the next unused handler. It is advanced when a handler is captured, not when it runs,
  // so two windows found in quick succession get different handlers.
  std::size_t next = 0;
  // A timer rather than a blocking wait: while an action sits in a nested modal event loop, only
  // events reach this code, and the timer's timeout is one of them.
  QTimer poll;
  poll.setInterval(10);
  // Takes only the window on top. Nothing happens when no modal is open, when this window was
  // already handled, or when every handler is spent.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || seen.contains(modal) || next >= handlers.size()) return;
    seen.insert(modal);
    // A destroyed window leaves the set, so a later window created at the same address is not
    // taken for one already handled.
    QObject::connect(modal, &QObject::destroyed, &poll, [&seen, modal] { seen.erase(modal); });
    // Deferred by one event-loop pass with the window as context: the handler runs after the
    // window's own exec has started, and never runs once the window is gone. A handler that opens
    // a further modal is therefore served by this same poll.
    QTimer::singleShot(0, modal, [modal, handler = handlers[next++]] { handler(modal); });
  });
  // Started before the action, because the action may block in a window's exec until a handler
  // closes it.
  poll.start();
  // Runs the action; each modal it opens is answered by the poll above.
  action();
  // What the action left open (a window of the relation list is not modal) gets its handlers too.
  WaitUntil([&] { return next >= handlers.size() && QApplication::activeModalWidget() == nullptr; });
  // Stopped before leaving, since the lambda captures locals of this function by reference.
  poll.stop();
  // Catches a handler list longer than the windows that opened, for example an expected refusal
  // box that never came.
  EXPECT_EQ(next, handlers.size()) << "fewer modal windows opened than expected";
}

// Fills in the edit box and presses OK; a refusal's box goes to the handler after it.
ModalHandler Fill(const QString& mac, const char* ip, const char* mask, const char* gateway, const QString& name,
                  bool cancelAfterwards = false) {
  // Captured by value, because the handler runs later from the event loop, after the caller's
  // arguments are gone.
  return [=](QWidget* window) {
    // A null cast means some other window, such as a message box, came first. The class name in
    // the failure says which.
    auto* editor = qobject_cast<RelationEditDialog*>(window);
    ASSERT_NE(editor, nullptr) << window->metaObject()->className();
    // A null QString leaves the MAC the dialog filled in, as when Ctrl+R edits a listed client; an
    // empty but non-null string would clear it.
    if (!mac.isNull()) editor->mac()->setText(mac);
    server::SetIpText(*editor->ip(), ip);
    server::SetIpText(*editor->mask(), mask);
    server::SetIpText(*editor->gateway(), gateway);
    editor->name()->setText(name);
    // On a refusal the box opens from here, and the poll hands it to the next handler in the list.
    editor->accept();
    // After a refusal the editor is still visible. Rejecting it closes it, so the wait in
    // WithModals, which needs no modal left open, can end.
    if (cancelAfterwards && editor->isVisible()) editor->reject();
  };
}

// Pass null when the box's text is of no interest.
ModalHandler CloseBox(QString* text) {
  return [text](QWidget* window) {
    auto* box = qobject_cast<QMessageBox*>(window);
    ASSERT_NE(box, nullptr) << window->metaObject()->className();
    if (text != nullptr) *text = box->text();
    // done() ends the box's exec with Ok, so whatever opened the box continues.
    box->done(QMessageBox::Ok);
  };
}

// Drives the dialog's relation list window. File and adapter choices are answered from fields the
// tests set, instead of real choosers.
class RelationListTest : public DialogFixture {
 protected:
  // Every test starts with adapter A on the fake host. It is the only adapter offered unless a
  // test adds another.
  void SetUp() override {
    DialogFixture::SetUp();
    AddAdapter(host, AdapterA());
    // The open chooser returns openPath; a test sets it before clicking Import.
    relationWindow.chooseOpenFile = [this](QWidget*, const QString&, const QString&) { return openPath; };
    // The save chooser returns savePath. An empty savePath acts as a cancelled chooser, which the
    // Export test relies on to check that nothing is saved.
    relationWindow.chooseSaveFile = [this](QWidget*, const QString&, const QString&, const QString&) {
      return savePath;
    };
    // Records what the window offered, so tests can check the list and the preselected row. It
    // then returns the answer the test set up.
    relationWindow.chooseAdapter = [this](QWidget*, const QString&, const QStringList& adapters,
                                          int current) -> std::optional<QString> {
      offeredAdapters = adapters;
      offeredCurrent = current;
      // A typed name wins over any index, even an index that would cancel.
      if (typedAdapter) return typedAdapter;
      // An index outside the list, such as -1, returns nullopt, which stands for a cancelled
      // chooser.
      if (chosenAdapter < 0 || chosenAdapter >= adapters.size()) return std::nullopt;
      return adapters[chosenAdapter];
    };
  }

  // Set at each call of chooseAdapter; kept from the last call.
  QStringList offeredAdapters;
  // The index the window preselected in the last offer; -1 until an offer is made.
  int offeredCurrent = -1;
  int chosenAdapter = 0;                // -1: cancelled
  std::optional<QString> typedAdapter;  // typed in place of a listed one

  // Opens the window by its shortcut. Ctrl+L is sent to the dialog, so the dialog must already be
  // open.
  RelationListWindow* OpenWindow() {
    // Key() belongs to the fixture. The wait below is needed because the window may show after the
    // key event has been handled.
    Key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([this] { return dialog->relationWindow() && dialog->relationWindow()->isVisible(); }))
        << "Ctrl+L opened no relation list";
    return dialog->relationWindow();
  }
  // Looks up the window's buttons by object name ("add", "edit", "import", ...), so a renamed
  // object breaks these tests.
  QPushButton* WindowButton(const char* name) const {
    return dialog->relationWindow()->findChild<QPushButton*>(QString::fromLatin1(name));
  }
  void Click(const char* name) const { QTest::mouseClick(WindowButton(name), Qt::LeftButton); }
  // Cells as the model reports them, in column order: MAC, IP, mask, gateway, name, status, after
  // assigning, DNS servers, domain.
  QStringList Row(int row) const {
    QStringList cells;
    const QAbstractItemModel* model = dialog->relationWindow()->table()->model();
    // Goes through model() rather than items, so the text compared is exactly what the view shows.
    for (int column = 0; column < model->columnCount(); ++column) cells << model->index(row, column).data().toString();
    return cells;
  }
  int Rows() const { return dialog->relationWindow()->table()->model()->rowCount(); }
  // The list file the window keeps in the data folder. The tests check it after each change.
  std::filesystem::path RelationsFile() const { return DataDir() / "relations.csv"; }
  std::string Saved() const { return ReadFile(RelationsFile()); }
  // Writes beside the test executable and returns a path ready to use as openPath.
  QString WriteTemp(const char* name, const std::string& text) const {
    const auto path = executable.parent_path() / name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // anything reads it.
    std::ofstream(path) << text;
    return QString::fromStdString(path.string());
  }

  // Empty until a test sets it; read by the chooseOpenFile hook.
  QString openPath;
  QString savePath;
};

// Each change (add, edit, delete) is saved at once. Each refused add leaves the list and its file
// as they were.
TEST_F(RelationListTest, AddEditAndDeleteEachSaveTheList) {
  // Open() belongs to the fixture; the window's shortcut needs the dialog open.
  Open();
  OpenWindow();
  ASSERT_EQ(Rows(), 0);
  // An empty list has not been saved yet, so no file exists.
  EXPECT_FALSE(std::filesystem::exists(RelationsFile()));

  // The MAC is typed with dashes and uppercase letters; the row and the file show it with colons
  // and lowercase.
  WithModals([&] { Click("add"); },
             {Fill("00-1A-2B-3C-4D-5E", "192.168.0.50", "255.255.255.0", "192.168.0.1", "press1")});
  ASSERT_EQ(Rows(), 1);
  // The status column reads "waiting" until the device is answered; the three later columns are
  // empty because nothing was chosen.
  EXPECT_EQ(Row(0), (QStringList{"00:1a:2b:3c:4d:5e", "192.168.0.50", "255.255.255.0", "192.168.0.1", "press1",
                                 "waiting", "", "", ""}));
  EXPECT_EQ(Saved(), "mac,ip,mask,gateway,name\n00:1a:2b:3c:4d:5e,192.168.0.50,255.255.255.0,192.168.0.1,press1\n");

  // Refused: the box says why, the edit box stays open, nothing changes.
  struct Refusal {
    const char* label;
    ModalHandler fill;
    const char* reasonPart;
  };
  // Each case is typed over the one listed row, 00:1a:2b:3c:4d:5e at 192.168.0.50. The last field
  // of each reason is text the refusal box must contain.
  const Refusal refusals[] = {
      {"same MAC", Fill("00:1a:2b:3c:4d:5e", "192.168.0.60", "255.255.255.0", "", "", true), "already listed"},
      {"same IP", Fill("02:00:00:00:00:02", "192.168.0.50", "255.255.255.0", "", "", true), "already listed"},
      {"bad MAC", Fill("00:1a:2b:3c:4d", "192.168.0.60", "255.255.255.0", "", "", true), "not valid"},
      {"gateway outside", Fill("02:00:00:00:00:02", "192.168.0.60", "255.255.255.0", "10.0.0.1", "", true),
       "outside"},
      {"broadcast", Fill("02:00:00:00:00:02", "192.168.0.255", "255.255.255.0", "", "", true), "broadcast"},
  };
  // Each refusal takes two windows: the editor, then its box. Fill's cancel flag closes the editor
  // once the box is gone.
  for (const Refusal& r : refusals) {
    QString text;
    // CloseBox stores the box text into the local, which the check below reads.
    WithModals([&] { Click("add"); }, {r.fill, CloseBox(&text)});
    EXPECT_TRUE(text.contains(QString::fromLatin1(r.reasonPart))) << r.label << ": " << text.toStdString();
    EXPECT_EQ(Rows(), 1) << r.label;
  }
  // The file is still the one saved after the first add, so no refusal wrote anything.
  EXPECT_EQ(Saved(), "mac,ip,mask,gateway,name\n00:1a:2b:3c:4d:5e,192.168.0.50,255.255.255.0,192.168.0.1,press1\n");

  // Edit: the row's values come filled in; a double click opens it too.
  dialog->relationWindow()->table()->SelectRows({0});
  // Edit takes the selected row; SelectRows above chose row 0.
  WithModals([&] { Click("edit"); },
             {[](QWidget* window) {
                auto* editor = qobject_cast<RelationEditDialog*>(window);
                ASSERT_NE(editor, nullptr);
                EXPECT_EQ(editor->mac()->text(), QStringLiteral("00:1a:2b:3c:4d:5e"));
                EXPECT_EQ(server::GetIpText(*editor->ip()), "192.168.0.50");
                editor->name()->setText(QStringLiteral("Press 1, line 4"));
                server::SetIpText(*editor->gateway(), "0.0.0.0");  // no router
                editor->accept();
              }});
  // The new name holds a comma, so the file quotes it.
  EXPECT_EQ(Saved(), "mac,ip,mask,gateway,name\n00:1a:2b:3c:4d:5e,192.168.0.50,255.255.255.0,,\"Press 1, line 4\"\n");
  EXPECT_EQ(Row(0)[3], QString());

  dialog->relationWindow()->table()->SelectRows({0});
  // Delete acts at once; no confirmation box is expected, as no modal handler is passed.
  Click("delete");
  EXPECT_EQ(Rows(), 0);
  // The header stays when the list is empty.
  EXPECT_EQ(Saved(), "mac,ip,mask,gateway,name\n");
}

// The DNS servers and domain name of an entry: typed, checked as Write
// checks them (a refusal's box says why and the edit box stays open), shown
// in their columns, saved in the plan's columns, and filled in for an edit.
TEST_F(RelationListTest, DnsServersAndDomainAreCheckedShownAndSaved) {
  // Same pattern as the test above, but for the DNS and domain fields.
  Open();
  OpenWindow();
  // Fills a valid address set so that only the DNS servers and domain decide. cancelAfterwards
  // closes the editor after a refusal.
  const auto fillNameService = [](QString dns, QString domain, bool cancelAfterwards) -> ModalHandler {
    return [=](QWidget* window) {
      auto* editor = qobject_cast<RelationEditDialog*>(window);
      ASSERT_NE(editor, nullptr) << window->metaObject()->className();
      editor->mac()->setText(QStringLiteral("00:1a:2b:3c:4d:5e"));
      server::SetIpText(*editor->ip(), "192.168.0.50");
      server::SetIpText(*editor->mask(), "255.255.255.0");
      server::SetIpText(*editor->gateway(), "192.168.0.1");
      editor->name()->setText(QStringLiteral("press1"));
      editor->dns()->setText(dns);
      editor->domain()->setText(domain);
      editor->accept();
      if (cancelAfterwards && editor->isVisible()) editor->reject();
    };
  };
  // Each case gives either DNS servers or a domain. The text must appear in the refusal box; a
  // case may check the whole sentence or just a part of it.
  const struct {
    const char* dns;
    const char* domain;
    const char* said;
  } refusals[] = {
      {"192.168.0.2, 10.0.0.53", "", "The DNS servers '192.168.0.2, 10.0.0.53' are not valid: one or two IPv4 "
                                     "addresses separated by a space, such as 192.168.77.2 192.168.77.3."},
      {"192.168.0.2 10.0.0.53 10.0.0.54", "", "are not valid: one or two"},
      {"ns1.plant.example", "", "are not valid: one or two"},
      {"127.0.0.53", "", "The DNS server 127.0.0.53 is a loopback address: a device would ask itself."},
      {"0.0.0.0", "", "The DNS server 0.0.0.0 is no address a device can ask."},
      {"192.168.0.2 255.255.255.255", "", "The DNS server 255.255.255.255 is no address a device can ask."},
      {"224.0.0.251", "", "multicast"},
      {"", "plant..example", "The domain name 'plant..example' is not valid"},
      {"", "plant_b.example", "The domain name 'plant_b.example' is not valid"},
      {"", "<b>plant</b>", "The domain name '<b>plant</b>' is not valid"},
  };
  // Two windows per case: the editor, then the refusal box.
  for (const auto& r : refusals) {
    QString text;
    WithModals([&] { Click("add"); }, {fillNameService(QString::fromLatin1(r.dns), QString::fromLatin1(r.domain), true),
                                       CloseBox(&text)});
    EXPECT_TRUE(text.contains(QString::fromLatin1(r.said))) << r.dns << r.domain << ": " << text.toStdString();
    // No refusal adds a row, so the list stays empty. The file check after the loop shows it was
    // never saved.
    EXPECT_EQ(Rows(), 0) << r.dns << r.domain;
  }
  EXPECT_FALSE(std::filesystem::exists(RelationsFile()));

  WithModals([&] { Click("add"); },
             {fillNameService(QStringLiteral(" 192.168.0.2   10.0.0.53 "), QStringLiteral(" plant.example "), false)});
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Row(0), (QStringList{"00:1a:2b:3c:4d:5e", "192.168.0.50", "255.255.255.0", "192.168.0.1", "press1",
                                 "waiting", "", "192.168.0.2 10.0.0.53", "plant.example"}));
  // Columns 7 and 8 are the DNS and domain columns that Row() returns last.
  EXPECT_EQ(dialog->relationWindow()->table()->model()->headerData(7, Qt::Horizontal).toString(),
            QStringLiteral("DNS Servers"));
  EXPECT_EQ(dialog->relationWindow()->table()->model()->headerData(8, Qt::Horizontal).toString(),
            QStringLiteral("Domain"));
  // The dns and domain columns appear in the file only because an entry uses them. The saved
  // header grows to seven fields.
  EXPECT_EQ(Saved(),
            "mac,ip,mask,gateway,name,dns,domain\n"
            "00:1a:2b:3c:4d:5e,192.168.0.50,255.255.255.0,192.168.0.1,press1,192.168.0.2 10.0.0.53,plant.example\n");

  // Edit: both come filled in; emptied, they and their columns go, and the
  // After assigning chosen beside them stays.
  dialog->relationWindow()->table()->SelectRows({0});
  // The editor shows both values again, then empties them and picks BOOTP by its item data, not by
  // its text.
  WithModals([&] { Click("edit"); },
             {[](QWidget* window) {
                auto* editor = qobject_cast<RelationEditDialog*>(window);
                ASSERT_NE(editor, nullptr);
                EXPECT_EQ(editor->dns()->text(), QStringLiteral("192.168.0.2 10.0.0.53"));
                EXPECT_EQ(editor->domain()->text(), QStringLiteral("plant.example"));
                editor->dns()->clear();
                editor->domain()->clear();
                // findData looks up the enum's integer value, so the check holds whatever label
                // BOOTP has.
                editor->afterAssigning()->setCurrentIndex(
                    editor->afterAssigning()->findData(static_cast<int>(enip::AddressMethod::kBootp)));
                editor->accept();
              }});
  // With both fields empty, their columns leave the file. The BOOTP choice adds a source column,
  // written "bootp".
  EXPECT_EQ(Saved(),
            "mac,ip,mask,gateway,name,source\n00:1a:2b:3c:4d:5e,192.168.0.50,255.255.255.0,192.168.0.1,press1,bootp\n");
  // The same choice shows as "BOOTP" in column 6 of the row.
  EXPECT_EQ(Row(0), (QStringList{"00:1a:2b:3c:4d:5e", "192.168.0.50", "255.255.255.0", "192.168.0.1", "press1",
                                 "waiting", "BOOTP", "", ""}));
}

// Import, Export and Export for a server, each through the window's own buttons and hooks.
TEST_F(RelationListTest, ImportAndExportInThePlanFormatAndForServers) {
  Open();
  OpenWindow();
  // The file starts with the UTF-8 mark, has a capitalized header and ends its header with CRLF;
  // substr(25) drops kTwoDevices' own header line. Saved() below equals kTwoDevices, so the list
  // is saved in its usual form whatever the input looked like.
  openPath = WriteTemp("plan.csv", "\xEF\xBB\xBFMAC,IP,Mask,Gateway,Name\r\n" + kTwoDevices.substr(25));
  Click("import");
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(Row(1), (QStringList{"02:00:00:00:00:02", "192.168.0.51", "255.255.255.0", "", "Pump 3, hall B",
                                 "waiting", "", "", ""}));
  // Importing also saves the list file.
  EXPECT_EQ(Saved(), kTwoDevices);

  // Export writes wherever the save hook says.
  savePath = QString::fromStdString((executable.parent_path() / "out.csv").string());
  Click("export");
  // For a spreadsheet: the UTF-8 mark first, so that Windows reads the names
  // as UTF-8; Import takes the file back as it was.
  EXPECT_EQ(ReadFile(savePath.toStdString()), "\xEF\xBB\xBF" + kTwoDevices);
  // Reading back the exported file, mark included, gives the same list and the same saved file.
  openPath = savePath;
  Click("import");
  EXPECT_EQ(Saved(), kTwoDevices);
  EXPECT_EQ(Rows(), 2);

  // For a server: its complete configuration for the adapter chosen, the
  // dialog's selected one offered first.
  const auto entries = plan::ReadPlan(kTwoDevices).entries;
  // Name, address and mask that must match the adapter SetUp adds.
  const plan::ServerAdapter adapterA{"A", {192, 168, 0, 10}, {255, 255, 255, 0}};
  // All three formats go through the same path. Only the generated text differs.
  for (const auto format : {plan::ServerFormat::kDnsmasq, plan::ServerFormat::kIscDhcpd, plan::ServerFormat::kKea}) {
    savePath = QString::fromStdString((executable.parent_path() / "server.conf").string());
    // Index 0 answers the adapter chooser with the only adapter offered.
    chosenAdapter = 0;
    // Called directly: this is the menu's own entry point, and no file chooser is involved beyond
    // the save hook.
    dialog->relationWindow()->ExportForServer(format);
    EXPECT_EQ(offeredAdapters, QStringList{"A - Wired Adapter"});
    // With one adapter, the preselected index is 0.
    EXPECT_EQ(offeredCurrent, 0);
    EXPECT_EQ(ReadFile(savePath.toStdString()), plan::ExportServerConfig(entries, format, adapterA))
        << static_cast<int>(format);
    // rfind with position 0 checks only for a match at the start, making this a starts-with test.
    EXPECT_NE(ReadFile(savePath.toStdString()).rfind("\xEF\xBB\xBF", 0), 0u) << "a server's file never starts with the mark";
  }
  // No adapter chosen: nothing is written.
  std::filesystem::remove(savePath.toStdString());
  // A cancelled adapter chooser.
  chosenAdapter = -1;
  dialog->relationWindow()->ExportForServer(plan::ServerFormat::kKea);
  EXPECT_FALSE(std::filesystem::exists(savePath.toStdString()));
  // The export menu lists the three servers.
  QStringList servers;
  // The "exportFor" button carries a menu with one entry per server format.
  for (QAction* action : WindowButton("exportFor")->menu()->actions()) servers << action->text();
  EXPECT_EQ(servers, (QStringList{"&dnsmasq...", "&ISC dhcpd...", "&Kea..."}));

  // A cancelled file dialog does nothing.
  savePath.clear();
  Click("export");
  // The list file is unchanged after a cancelled export.
  EXPECT_EQ(Saved(), kTwoDevices);
}

// A spreadsheet's European "CSV": its names arrive intact, and the status
// line says once how the file was read.
TEST_F(RelationListTest, ImportOfAWindows1252SpreadsheetSaysHowItWasRead) {
  // A semicolon-separated file, as spreadsheets write in some locales.
  Open();
  OpenWindow();
  // The byte \xF6 by itself is not valid UTF-8, so the whole file is read as Windows-1252. Each
  // line ends with an extra separator. The MAC uses the dotted form 0200.0000.0001.
  openPath = WriteTemp("excel.csv",
                       "mac;ip;mask;gateway;name;\r\n"
                       "0200.0000.0001;192.168.0.50;255.255.255.0;192.168.0.1;F\xF6rderband #1;\r\n"
                       ";;;;;\r\n");
  Click("import");
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Row(0)[4], QStringLiteral("Förderband #1"));
  // The status line names the file and how it was decoded, only when the file is not UTF-8.
  EXPECT_EQ(dialog->relationWindow()->status()->text(),
            QStringLiteral("Imported 1 device(s) from %1. The plan is not UTF-8 text; it was read as Windows-1252.")
                .arg(openPath));
  openPath = WriteTemp("plan.csv", kTwoDevices);
  Click("import");
  // A plain UTF-8 file gives the short status with no note about decoding.
  EXPECT_EQ(dialog->relationWindow()->status()->text(),
            QStringLiteral("Imported 2 device(s) from %1.").arg(openPath));
}

// A second adapter is added, the second one is picked in the dialog, and Export for a server then
// offers that one as preselected.
TEST_F(RelationListTest, ExportForOffersTheSelectedAdapterAndRefusesANameNoServerTakes) {
  // Catalogue order: "A - ..." then "Local Area Connection - ...".
  AddAdapter(host, {"Local Area Connection", "Wired Adapter", 5, {192, 168, 5, 2}, {255, 255, 255, 0}, std::nullopt});
  Open();
  Combo()->setFocus();
  // End moves the dialog's adapter combo to its last entry, index 1.
  QTest::keyClick(Combo(), Qt::Key_End);  // the operator picks the second adapter
  ASSERT_EQ(Combo()->currentIndex(), 1);
  OpenWindow();
  openPath = WriteTemp("plan.csv", kTwoDevices);
  Click("import");
  savePath = QString::fromStdString((executable.parent_path() / "server.conf").string());
  // Removed so that the check at the end proves nothing was written.
  std::filesystem::remove(savePath.toStdString());

  // The chosen adapter is the one whose name a server configuration can't carry. The refusal box
  // ends the export.
  chosenAdapter = 1;
  QString text;
  // Only a refusal box is expected; no file is written.
  WithModals([&] { dialog->relationWindow()->ExportForServer(plan::ServerFormat::kDnsmasq); }, {CloseBox(&text)});
  EXPECT_EQ(offeredAdapters, (QStringList{"A - Wired Adapter", "Local Area Connection - Wired Adapter"}));
  // The index reflects the dialog's selection, not the first adapter.
  EXPECT_EQ(offeredCurrent, 1) << "the dialog's selected adapter is offered";
  EXPECT_EQ(text, QStringLiteral("The interface name of Local Area Connection - Wired Adapter can't be written "
                                 "into a server's configuration."));
  EXPECT_FALSE(std::filesystem::exists(savePath.toStdString()));
}

// As `tarnwick-cli export --adapter`: a name typed in place of a listed
// adapter (a bridge, a VLAN, an interface of the server's machine) is taken;
// one this computer lacks is served with the plan's subnets.
TEST_F(RelationListTest, ExportForTakesAnyInterfaceNameTyped) {
  // A typed name is handed to plan::ServerAdapter as is, with no address or mask.
  Open();
  OpenWindow();
  openPath = WriteTemp("plan.csv", kTwoDevices);
  Click("import");
  savePath = QString::fromStdString((executable.parent_path() / "server.conf").string());
  const auto entries = plan::ReadPlan(kTwoDevices).entries;

  // A name the fake host does not list.
  typedAdapter = QStringLiteral("br-line4");
  dialog->relationWindow()->ExportForServer(plan::ServerFormat::kIscDhcpd);
  const std::string written = ReadFile(savePath.toStdString());
  EXPECT_EQ(written, plan::ExportServerConfig(entries, plan::ServerFormat::kIscDhcpd,
                                               plan::ServerAdapter("br-line4")));
  // The generated file itself notes that the interface has no address here.
  EXPECT_NE(written.find("br-line4 has no IPv4 address on the computer that wrote this file"), std::string::npos)
      << written;

  // The interface name of a listed adapter, typed, is that adapter with its subnet.
  typedAdapter = QStringLiteral("A");
  dialog->relationWindow()->ExportForServer(plan::ServerFormat::kIscDhcpd);
  EXPECT_EQ(ReadFile(savePath.toStdString()),
            plan::ExportServerConfig(entries, plan::ServerFormat::kIscDhcpd,
                                      plan::ServerAdapter("A", {192, 168, 0, 10}, {255, 255, 255, 0})));
}

// Starts from a list of two devices, so it can show that a bad import keeps them.
TEST_F(RelationListTest, BadImportNamesTheLineAndChangesNothing) {
  Open();
  OpenWindow();
  openPath = WriteTemp("plan.csv", kTwoDevices);
  Click("import");
  ASSERT_EQ(Rows(), 2);

  openPath = WriteTemp("bad.csv",
                       "mac,ip,mask,gateway,name\n"
                       "02:00:00:00:00:07,192.168.0.70,255.255.255.0,,\n"
                       "02:00:00:00:00:08,192.168.0.70,255.255.255.0,,\n");
  QString text;
  WithModals([&] { Click("import"); }, {CloseBox(&text)});
  EXPECT_TRUE(text.contains(QStringLiteral("bad.csv"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("line 3"))) << text.toStdString();
  // The status line repeats the box's text.
  EXPECT_EQ(dialog->relationWindow()->status()->text(), text);
  // The refused file adds nothing, not even its valid first row.
  EXPECT_EQ(Rows(), 2);
  EXPECT_EQ(Saved(), kTwoDevices);

  // A path to a file that does not exist; the box must say so.
  openPath = QString::fromStdString((executable.parent_path() / "missing.csv").string());
  WithModals([&] { Click("import"); }, {CloseBox(&text)});
  EXPECT_TRUE(text.contains(QStringLiteral("no such file"))) << text.toStdString();
  EXPECT_EQ(Saved(), kTwoDevices);
}

// The list is read at startup from the data folder. A file that could not be read keeps the list
// empty and is never overwritten.
TEST_F(RelationListTest, ListSurvivesARestartAndABadFileIsLeftAlone) {
  // The file is written before Open(), so the dialog finds it when it starts.
  std::filesystem::create_directories(DataDir());
  std::ofstream(RelationsFile()) << kTwoDevices;
  Open();
  OpenWindow();
  EXPECT_EQ(Rows(), 2);
  // Destroying the dialog stands in for quitting; the next Open() reads the file anew.
  dialog.reset();

  const std::string broken = "mac,ip,mask,gateway,name\nnot a mac,,,,\n";
  std::ofstream(RelationsFile()) << broken;
  Open();
  OpenWindow();
  EXPECT_EQ(Rows(), 0);
  // The status line names the line that stopped the reading.
  EXPECT_TRUE(dialog->relationWindow()->status()->text().contains(QStringLiteral("line 2")));
  QString text;
  openPath = WriteTemp("plan.csv", kTwoDevices);
  // An import into this list is refused and shows a box, because saving it would overwrite the
  // file that could not be read.
  WithModals([&] { Click("import"); }, {CloseBox(&text)});
  EXPECT_EQ(ReadFile(RelationsFile()), broken) << "a file that could not be read is never written over";
}

// A successful Write adds or updates a row. Both successful and failed Writes go to the history
// file.
TEST_F(RelationListTest, WriteFillsTheListAndTheHistoryAndMarksTheClient) {
  Open();
  // Two requests, from kMac1 and kMac2, become rows 0 and 1 of the client list.
  Deliver({RequestFrom(kMac1), RequestFrom(kMac2)});
  List()->setFocus();
  List()->SelectRows({0});
  server::SetIpText(*Ip(IDC_CLIENT_IP), "192.168.0.50");
  // One scripted ARP answer from the device itself, so the assignment succeeds.
  host.arpScript.push_back(FakeHostServices::ArpScript::Answer(kMac1));
  dialog->OnBnClickedWrite();
  // The message area tells whether Write succeeded.
  ASSERT_EQ(Message(), QStringLiteral("New IP Assigned"));

  OpenWindow();
  ASSERT_EQ(Rows(), 1);
  // Mask and gateway come from the dialog's settings. The name is empty because Write gives none.
  // The status shows the time of the assignment.
  EXPECT_EQ(Row(0), (QStringList{"00:1a:2b:3c:4d:5e", "192.168.0.50", "255.255.255.0", "192.168.0.1", "",
                                 "assigned 09:05:07", "", "", ""}));
  EXPECT_EQ(Saved(), "mac,ip,mask,gateway,name\n00:1a:2b:3c:4d:5e,192.168.0.50,255.255.255.0,192.168.0.1,\n");

  // The listed client carries a mark in its tool tip, after its request's
  // summary; the columns stay as they were.
  EXPECT_EQ(List()->model()->columnCount(), 8);
  const QString tip = List()->model()->index(0, 0).data(Qt::ToolTipRole).toString();
  // The tip starts with the request's summary, then the mark naming the list and the address.
  EXPECT_TRUE(tip.startsWith(QStringLiteral("BOOTP\n")) && tip.contains(QStringLiteral("relation list")) &&
              tip.contains(QStringLiteral("192.168.0.50")))
      << tip.toStdString();
  // Row 1 was not written to, so it carries no mark.
  EXPECT_FALSE(List()->model()->index(1, 0).data(Qt::ToolTipRole).toString().contains(QStringLiteral("relation list")));

  // A failed Write goes to the history too, and adds nothing.
  List()->SelectRows({1});
  server::SetIpText(*Ip(IDC_CLIENT_IP), "192.168.0.51");
  // Five ARP attempts with no answer; the failure text names 15 s.
  host.arpScript.assign(5, FakeHostServices::ArpScript::NoAnswer());
  dialog->OnBnClickedWrite();
  ASSERT_TRUE(Message().startsWith(QStringLiteral("Assigning IP failed")));
  // A failed Write adds no row.
  EXPECT_EQ(Rows(), 1);

  const std::string history = ReadFile(DataDir() / "history.csv");
  const auto read = plan::ReadHistory(history);
  ASSERT_EQ(read.records.size(), 2u) << history;
  // rfind at position 0 is a starts-with check on the history header.
  EXPECT_EQ(history.rfind("time,source,mac,ip,mask,gateway,result,maker,host_name,vendor_class\n", 0), 0u);
  // The device's names as its row showed them: a maker, no host name or vendor class in a plain BOOTP request.
  EXPECT_EQ(read.records[0].maker, "Ayecom Technology Co., Ltd.");
  EXPECT_EQ(read.records[1].maker, "local (random)");
  EXPECT_EQ(read.records[0].hostName, "");
  EXPECT_EQ(read.records[0].source, "write");
  EXPECT_EQ(read.records[0].mac, "00:1a:2b:3c:4d:5e");
  EXPECT_EQ(read.records[0].gateway, "192.168.0.1");
  EXPECT_EQ(read.records[0].result, "assigned");
  EXPECT_EQ(read.records[1].ip, "192.168.0.51");
  EXPECT_EQ(read.records[1].result, "failed: the device does not answer ARP at the address within 15 s")
      << "the reason the message area gives";
  // Only the length of the time stamp is checked, since its digits depend on the clock.
  EXPECT_EQ(read.records[0].time.size(), 19u) << read.records[0].time;

  // The window shows the history, newest first, and exports it.
  Click("history");
  // History opens in its own dialog, reachable through historyDialog().
  QDialog* shown = dialog->relationWindow()->historyDialog();
  ASSERT_TRUE(shown != nullptr && shown->isVisible());
  auto* table = shown->findChild<QTableWidget*>(QStringLiteral("historyTable"));
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("192.168.0.51"));
  ASSERT_EQ(table->columnCount(), 10);
  EXPECT_EQ(table->horizontalHeaderItem(7)->text(), QStringLiteral("Maker"));
  EXPECT_EQ(table->item(1, 7)->text(), QStringLiteral("Ayecom Technology Co., Ltd."));
  savePath = QString::fromStdString((executable.parent_path() / "history-copy.csv").string());
  QTest::mouseClick(shown->findChild<QPushButton*>(QStringLiteral("exportHistory")), Qt::LeftButton);
  const std::string exported = ReadFile(savePath.toStdString());
  // The export carries the UTF-8 mark before the header, unlike the history file itself.
  EXPECT_EQ(exported.rfind("\xEF\xBB\xBFtime,source,mac,ip,mask,gateway,result,maker,host_name,vendor_class\n", 0),
            0u)
      << "for a spreadsheet";
  const auto exportedRead = plan::ReadHistory(exported);
  // Reading the export gives the same records as the original file.
  EXPECT_EQ(exportedRead.records, read.records);
  // The header behind the mark is recognized, not counted as a skipped record.
  EXPECT_EQ(exportedRead.skipped, 0u) << "the marked header is no record";
}

TEST_F(RelationListTest, AutomaticAnswersAreOffByDefaultAndRemembered) {
  // The settings hold addresses but no AUTO_ANSWER key, so the box must start unticked.
  WriteSettings("[CONFIG]\nIP=192.168.0.77\nSUBNET=255.255.255.0\nGATEWAY=192.168.0.1\n");
  Open();
  OpenWindow();
  QCheckBox* box = dialog->relationWindow()->autoAnswer();
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(dialog->autoAnswer());
  // The click lands 6 pixels from the left edge, on the indicator, so it toggles the box.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));  // on the indicator
  EXPECT_TRUE(dialog->autoAnswer());
  // Ticking saves the choice to the settings file at once, before Close.
  EXPECT_NE(ReadFile(IniPath()).find("AUTO_ANSWER=1"), std::string::npos) << ReadFile(IniPath());

  // Close saves the addresses and keeps the choice; the next run starts with it.
  EXPECT_NE(ReadFile(IniPath()).find("IP=192.168.0.77"), std::string::npos);
  // Closing with OK must keep both the addresses and the choice in the file.
  QTest::mouseClick(Control<QPushButton>(IDOK), Qt::LeftButton);
  dialog.reset();
  // A new dialog reads the choice back. Its window shows the box ticked.
  Open();
  EXPECT_TRUE(dialog->autoAnswer());
  OpenWindow();
  EXPECT_TRUE(dialog->relationWindow()->autoAnswer()->isChecked());
  EXPECT_NE(ReadFile(IniPath()).find("IP="), std::string::npos) << "the addresses are still there";
}

// Both the client row's menu and Ctrl+R open the relation editor for the selected client.
TEST_F(RelationListTest, ClientRowMenuAndCtrlRAddTheSelectedClient) {
  Open();
  Deliver({RequestFrom(kMac1), RequestFrom(kMac2)});
  // The typed client address is what the editor offers.
  server::SetIpText(*Ip(IDC_CLIENT_IP), "192.168.0.52");

  // The row menu: a right click on the second row selects it and offers the entry.
  QStringList entries;
  // The action emits the menu request; the queued lambda then reads the menu, triggers its first
  // entry and closes it. The editor that entry opens is served by the handler.
  WithModals(
      [&] {
        // Queued before the signal, so it runs once the menu is showing, while the request is
        // still being handled.
        QTimer::singleShot(0, [&] {
          ASSERT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() != nullptr; })) << "no row menu";
          auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
          for (QAction* action : menu->actions()) entries << action->text();
          // The first entry is "Add to relation list"; triggering it is the same as choosing it.
          menu->actions().front()->trigger();
          menu->close();
        });
        const QPoint at = List()->visualRect(List()->model()->index(1, 0)).center();
        // Emitting the signal directly avoids depending on where a real right click would land.
        emit List()->customContextMenuRequested(at);
      },
      {[](QWidget* window) {
        auto* editor = qobject_cast<RelationEditDialog*>(window);
        ASSERT_NE(editor, nullptr);
        // Row 1 was the point clicked, so the editor gets kMac2's MAC.
        EXPECT_EQ(editor->mac()->text(), QStringLiteral("02:00:00:00:00:02"));
        EXPECT_EQ(server::GetIpText(*editor->ip()), "192.168.0.52");  // the typed address
        EXPECT_EQ(server::GetIpText(*editor->gateway()), "192.168.0.1");
        editor->accept();
      }});
  // An empty string stands for the separator; the three entries after it are the menu's
  // address-method choices.
  EXPECT_EQ(entries, (QStringList{QStringLiteral("Add to &relation list\tCtrl+R"), QString(),
                                  QString::fromUtf8(kStrKeepAddress), QString::fromUtf8(kStrTakeByBootp),
                                  QString::fromUtf8(kStrTakeByDhcp)}));
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Row(0)[0], QStringLiteral("02:00:00:00:00:02"));

  // Ctrl+R on a client already listed edits its row.
  dialog->activateWindow();
  // Ctrl+R must reach the dialog, so its window has to be active first.
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  List()->setFocus();
  List()->SelectRows({1});
  // Row 1 is kMac2, now listed. Ctrl+R edits that row, and the null MAC leaves it as filled.
  WithModals([&] { Key(Qt::Key_R, Qt::ControlModifier); },
             {Fill(QString(), "192.168.0.53", "255.255.255.0", "192.168.0.1", "pump")});
  // An edit changes the row in place and adds none.
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Row(0)[1], QStringLiteral("192.168.0.53"));
  EXPECT_EQ(Row(0)[4], QStringLiteral("pump"));
}

// The name a device gives itself (option 12) is the new entry's name,
// unless a plan could not hold it as it is; a name typed in wins.
TEST_F(RelationListTest, AddToRelationListNamesTheEntryAfterTheDevicesHostName) {
  // Two BOOTP frames: one names its device "press-7", the other has a name with a control
  // character.
  Open();
  auto named = tarnwick::testing::BootpFrame{
      .chaddr = kMac2, .options = std::vector<std::uint8_t>{53, 1, 1, 12, 7, 'p', 'r', 'e', 's', 's', '-', '7', 255}};
  auto escaped = tarnwick::testing::BootpFrame{
      .chaddr = kMac1, .options = std::vector<std::uint8_t>{12, 4, 'c', 0x1b, '[', 'm', 255}};
  // Delivered in that order, the unusable name lands in row 0 and "press-7" in row 1.
  Deliver({escaped.Bytes(), named.Bytes()});
  List()->setFocus();
  List()->SelectRows({1});
  QString offered;
  WithModals([&] { Key(Qt::Key_R, Qt::ControlModifier); },
             {[&offered](QWidget* window) {
               auto* editor = qobject_cast<RelationEditDialog*>(window);
               ASSERT_NE(editor, nullptr);
               offered = editor->name()->text();
               editor->accept();
             }});
  // The editor offers the device's own name.
  EXPECT_EQ(offered, QStringLiteral("press-7"));
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Row(0)[4], QStringLiteral("press-7"));

  dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  List()->setFocus();
  // Row 0 is the device whose name holds a control character.
  List()->SelectRows({0});
  WithModals([&] { Key(Qt::Key_R, Qt::ControlModifier); },
             {[&offered](QWidget* window) {
               auto* editor = qobject_cast<RelationEditDialog*>(window);
               ASSERT_NE(editor, nullptr);
               offered = editor->name()->text();
               // A new address and a typed name are needed here, since no name is offered.
               server::SetIpText(*editor->ip(), "192.168.0.60");
               editor->name()->setText(QStringLiteral("Conveyor"));
               editor->accept();
             }});
  // An empty name is offered, not the name with the escape character in it.
  EXPECT_EQ(offered, QString()) << "a host name with a control character is no name for the list";
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(Row(1)[4], QStringLiteral("Conveyor"));
}

// With the box ticked, each listed device's request is answered as it arrives, without a Write.
TEST_F(RelationListTest, TickedBoxAnswersListedDevicesWithoutAClick) {
  std::filesystem::create_directories(DataDir());
  std::ofstream(RelationsFile()) << kTwoDevices;
  // AUTO_ANSWER=1 starts the dialog with answers on.
  WriteSettings("[RELATIONS]\nAUTO_ANSWER=1\n");
  Open();
  OpenWindow();
  ASSERT_TRUE(dialog->relationWindow()->autoAnswer()->isChecked());
  // Whoever is asked, the first device answers: the second's address is taken.
  host.arpDefault = FakeHostServices::ArpScript::Answer(kMac1);
  Deliver({RequestFrom(kMac1), RequestFrom(kMac2)});
  // Both replies are sent at once, before any ARP result.
  ASSERT_EQ(host.sent().size(), 2u) << "both listed devices answered in the tick that read them";
  // The replies carry each device's listed address, in request order.
  EXPECT_EQ(wire::BootpMessage::FromDatagram(host.sent()[0].bytes).yiaddr(), Ipv4Address(192, 168, 0, 50));
  EXPECT_EQ(wire::BootpMessage::FromDatagram(host.sent()[1].bytes).yiaddr(), Ipv4Address(192, 168, 0, 51));
  // Only the status columns change, and later, once ARP has run.
  ASSERT_TRUE(WaitUntil([&] { return Row(0)[5].startsWith("assigned") && Row(1)[5].startsWith("failed"); }))
      << Row(0)[5].toStdString() << " / " << Row(1)[5].toStdString();
  EXPECT_EQ(Row(0)[5], QStringLiteral("assigned 09:05:07"));
  EXPECT_EQ(Row(1)[5], QStringLiteral("failed: the address is held by another device (MAC 00:1a:2b:3c:4d:5e)"));
  // Answers made this way leave the message area empty.
  EXPECT_EQ(Message(), QString()) << "the message area belongs to Write";
  const auto history = plan::ReadHistory(ReadFile(DataDir() / "history.csv")).records;
  ASSERT_EQ(history.size(), 2u);
  // Answers made this way are logged with source "auto", unlike Write's "write".
  EXPECT_EQ(history[0].source, "auto");
  EXPECT_EQ(history[1].source, "auto");

  // Unticked, a listed device's request is only listed.
  QCheckBox* box = dialog->relationWindow()->autoAnswer();
  // Clicking on the indicator unticks it and turns answers off in the dialog too.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  ASSERT_FALSE(dialog->autoAnswer());
  Deliver({RequestFrom(kMac1, 0x0badf00d)});
  // No new reply: the count stays at the two sent earlier.
  EXPECT_EQ(host.sent().size(), 2u);
}

// The choice made under "After assigning" in the editor is carried out by the automatic answers
// and written to the history.
TEST_F(RelationListTest, AfterAssigningIsChosenInTheEditBoxAndTheAutomaticAnswersSetIt) {
  WriteSettings("[RELATIONS]\nAUTO_ANSWER=1\n");
  Open();
  OpenWindow();
  WithModals([&] { Click("add"); },
             {[](QWidget* window) {
               auto* editor = qobject_cast<RelationEditDialog*>(window);
               ASSERT_NE(editor, nullptr);
               QStringList choices;
               for (int i = 0; i < editor->afterAssigning()->count(); ++i) choices << editor->afterAssigning()->itemText(i);
               // Four choices in this order; index 1 is "keep static".
               EXPECT_EQ(choices, (QStringList{"nothing", "keep static", "BOOTP", "DHCP"}));
               EXPECT_EQ(editor->afterAssigning()->currentIndex(), 0) << "nothing, unless chosen";
               editor->mac()->setText(QStringLiteral("00:1a:2b:3c:4d:5e"));
               server::SetIpText(*editor->ip(), "192.168.0.50");
               server::SetIpText(*editor->mask(), "255.255.255.0");
               server::SetIpText(*editor->gateway(), "192.168.0.1");
               editor->name()->setText(QStringLiteral("press1"));
               // Index 1 saves as source "static" and shows as "keep static".
               editor->afterAssigning()->setCurrentIndex(1);
               editor->accept();
             }});
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Row(0)[6], QStringLiteral("keep static"));
  EXPECT_EQ(dialog->relationWindow()->table()->model()->headerData(6, Qt::Horizontal).toString(),
            QStringLiteral("After assigning"));
  EXPECT_EQ(Saved(), "mac,ip,mask,gateway,name,source\n"
                     "00:1a:2b:3c:4d:5e,192.168.0.50,255.255.255.0,192.168.0.1,press1,static\n");

  // A fake device at the listed address receives the address-method step that follows the
  // assignment.
  tarnwick::testing::FakeEnipDevice device;
  device.Attach(host, {192, 168, 0, 50});
  host.arpDefault = FakeHostServices::ArpScript::Answer(kMac1);
  Deliver({RequestFrom(kMac1)});
  // The status column first shows the assignment with the step still running.
  ASSERT_TRUE(WaitUntil([&] { return Row(0)[5].startsWith("assigned"); })) << Row(0)[5].toStdString();
  EXPECT_EQ(Row(0)[5], QStringLiteral("assigned 09:05:07, setting static..."));
  // Runs the queued job once, so the step completes.
  ASSERT_TRUE(addressSourceJobs.RunOne());
  // The next timer tick shows the step's result in the row.
  dialog->OnTimer();
  EXPECT_EQ(Row(0)[5], QStringLiteral("assigned 09:05:07, kept: static, confirmed"));
  EXPECT_EQ(device.control, 0u);
  const auto history = plan::ReadHistory(ReadFile(DataDir() / "history.csv")).records;
  // Two records: the assignment itself, and the kept address method as a second line.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[1].source, "auto");
  EXPECT_EQ(history[1].result, "kept: static, confirmed");

  // The edit box shows the choice again; "nothing" takes it away.
  dialog->relationWindow()->table()->SelectRows({0});
  WithModals([&] { Click("edit"); },
             {[](QWidget* window) {
               auto* editor = qobject_cast<RelationEditDialog*>(window);
               ASSERT_NE(editor, nullptr);
               EXPECT_EQ(editor->afterAssigning()->currentText(), QStringLiteral("keep static"));
               editor->afterAssigning()->setCurrentIndex(0);
               editor->accept();
             }});
  // "nothing" clears the column in the row and drops the source column from the file.
  EXPECT_EQ(Row(0)[6], QString());
  EXPECT_EQ(Saved(), "mac,ip,mask,gateway,name\n00:1a:2b:3c:4d:5e,192.168.0.50,255.255.255.0,192.168.0.1,press1\n");
}

// Root running the dialog with a user's HOME (sudo -E) must not append a
// line through a link the user planted at the history's path.
TEST_F(RelationListTest, HistoryIsNeverWrittenThroughALink) {
  // A file outside the data folder; the history path becomes a link to it.
  const auto target = executable.parent_path() / "root-only";
  std::ofstream(target) << "kept\n";
  std::filesystem::create_directories(DataDir());
  // The link stands where history.csv would be written.
  std::filesystem::create_symlink(target, DataDir() / "history.csv");
  Open();
  Deliver({RequestFrom(kMac1)});
  List()->setFocus();
  List()->SelectRows({0});
  server::SetIpText(*Ip(IDC_CLIENT_IP), "192.168.0.50");
  host.arpScript.push_back(FakeHostServices::ArpScript::Answer(kMac1));
  // The Write is made; only its effect on the files is checked.
  dialog->OnBnClickedWrite();
  // The linked file keeps its content, so no line was appended through the link.
  EXPECT_EQ(ReadFile(target), "kept\n");
  // The link itself is left in place.
  EXPECT_TRUE(std::filesystem::is_symlink(DataDir() / "history.csv"));
}

// The system menu entry opens the same window as Ctrl+L.
TEST_F(RelationListTest, ContextMenuEntryOpensTheWindow) {
  Open();
  // Called directly with the menu's command id.
  dialog->OnSysCommand(IDM_RELATIONS, 0);
  ASSERT_NE(dialog->relationWindow(), nullptr);
  EXPECT_TRUE(dialog->relationWindow()->isVisible());
  // The window is not modal, so the client list stays usable while it is open.
  EXPECT_FALSE(dialog->relationWindow()->isModal());
  EXPECT_TRUE(dialog->relationWindow()->isWindow());
  EXPECT_EQ(dialog->relationWindow()->windowTitle(), QStringLiteral("bootp-tool - Relation list"));
}

}  // namespace
}  // namespace tarnwick::ui::testing
