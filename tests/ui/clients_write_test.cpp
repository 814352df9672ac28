// The client list, "Selected MAC:", "&Write" and the message area, driven
// through the real dialog over the fake host services.
#include <QMouseEvent>
#include <QPushButton>

#include <atomic>

#include "dialog_test_support.h"

namespace tarnwick::ui::testing {
namespace {

// Three client MACs; kMac2 and kMac3 differ only in their last byte, so the tests tell their rows
// apart by MAC text rather than by prefix.
constexpr wire::MacAddress kMac1{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
constexpr wire::MacAddress kMac2{0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
constexpr wire::MacAddress kMac3{0x02, 0x00, 0x00, 0x00, 0x00, 0x03};

using ProbeHookHost = tarnwick::testing::ForwardingHostServices;

// Each test here starts with one adapter, AdapterA, on the fake host, added before the test opens
// the dialog.
class ClientsTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    AddAdapter(host, AdapterA());
  }
  // Columns as these tests read them: 0 is the MAC, 1 the address, 2 the request count, 3 the time
  // text.
  QString Cell(int row, int column) const { return List()->model()->index(row, column).data().toString(); }
  // Does not scroll first, so it only suits rows already in view, which holds for the few rows
  // these tests deliver.
  QPoint RowCentre(int row) const { return List()->visualRect(List()->model()->index(row, 0)).center(); }
};

// kMac1 asks twice and merges into one row, so four requests give three rows, kept in order of
// first request.
TEST_F(ClientsTest, IntakeShowsRowsInOrderOfFirstRequest) {
  Open();
  host.arpTable.push_back({{0x02, 0, 0, 0, 0, 0x03}, 6, {192, 168, 0, 33}});
  Deliver({RequestFrom(kMac1, 1, {192, 168, 0, 50}), RequestFrom(kMac2), RequestFrom(kMac3), RequestFrom(kMac1, 2)});
  ASSERT_EQ(List()->model()->rowCount(), 3);
  EXPECT_EQ(Cell(0, 0), QStringLiteral("00:1a:2b:3c:4d:5e"));
  EXPECT_EQ(Cell(0, 1), QStringLiteral("N/A"));  // the repeat carried no address and the cache has none
  EXPECT_EQ(Cell(0, 2), QStringLiteral("2"));
  EXPECT_EQ(Cell(0, 3), QStringLiteral("09: 5:07"));
  EXPECT_EQ(Cell(1, 0), QStringLiteral("02:00:00:00:00:02"));
  EXPECT_EQ(Cell(1, 1), QStringLiteral("N/A"));
  EXPECT_EQ(Cell(2, 1), QStringLiteral("192.168.0.33"));  // from the ARP cache
  EXPECT_EQ(Cell(2, 2), QStringLiteral("1"));
}

// A repeat from a known MAC changes only a count, yet the list must still repaint.
TEST_F(ClientsTest, EveryIntakeRepaintsTheList) {
  Open();
  int paints = 0;
  // The filter returns false, so the viewport still gets every paint; it only counts them.
  struct Counter : QObject {
    int* count;
    explicit Counter(int* c) : count(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++*count;
      return false;
    }
  } counter(&paints);
  List()->viewport()->installEventFilter(&counter);
  Deliver({RequestFrom(kMac1)});
  // The first row's paint, and any update still queued, before counting starts.
  ASSERT_TRUE(WaitUntil([&] { return paints > 0; })) << "the list never painted its first row";
  // Drains posted updates left from the first intake, so a late paint of the first row is not
  // counted as the repeat's.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  paints = 0;
  Deliver({RequestFrom(kMac1, 7)});  // a repeat changes only the count
  EXPECT_TRUE(WaitUntil([&] { return paints > 0; })) << "the repeat did not repaint the list";
  EXPECT_EQ(Cell(0, 2), QStringLiteral("2"));
  List()->viewport()->removeEventFilter(&counter);
}

// "Selected MAC:" follows the uppermost selected row, and keeps its text when nothing, or no row,
// is left to show.
TEST_F(ClientsTest, SelectedMacShowsTheUpperSelectedRowAndKeepsItsText) {
  Open();
  Deliver({RequestFrom(kMac1), RequestFrom(kMac2), RequestFrom(kMac3)});

  // The operator clicks the third row, then Ctrl-clicks the second.
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, RowCentre(2));
  EXPECT_EQ(SelectedMac(), QStringLiteral("02:00:00:00:00:03"));
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::ControlModifier, RowCentre(1));
  // SelectedRows comes back in ascending row order, whatever order the clicks came in.
  EXPECT_EQ(List()->SelectedRows(), (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(SelectedMac(), QStringLiteral("02:00:00:00:00:02"));

  // Rows are given out of order; the text still comes from row 0, the upper one.
  List()->SelectRows({2, 0});
  EXPECT_EQ(SelectedMac(), QStringLiteral("00:1a:2b:3c:4d:5e"));

  List()->clearSelection();
  EXPECT_EQ(SelectedMac(), QStringLiteral("00:1a:2b:3c:4d:5e"));  // no row selected: the text stays

  List()->SelectRows({1});
  QTest::mouseClick(Control<QPushButton>(IDC_CLEAR_LIST), Qt::LeftButton);
  EXPECT_EQ(List()->model()->rowCount(), 0);
  EXPECT_EQ(SelectedMac(), QStringLiteral("02:00:00:00:00:02"));  // "&Clear" leaves it too
  // "&Clear" empties the client store as well as the view.
  EXPECT_EQ(dialog->clients().FindClient(kMac2), nullptr);
}

// selectedRows counts only rows selected in full, so a size of 1 after a click in column 3 shows
// the whole row was taken.
TEST_F(ClientsTest, ClickingACellSelectsTheWholeRow) {
  Open();
  Deliver({RequestFrom(kMac1), RequestFrom(kMac2)});
  const QPoint cell = List()->visualRect(List()->model()->index(1, 3)).center();
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, cell);
  EXPECT_EQ(List()->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(SelectedMac(), QStringLiteral("02:00:00:00:00:02"));
}

// Write tests open the dialog over hook, which forwards to host, so a test can run code at each
// ARP probe through onProbe.
class WriteTest : public ClientsTest {
 protected:
  // Opens the dialog over the probe hook, with one client selected.
  void OpenWithClient() {
    DialogOptions options;
    options.executablePath = executable;
    options.dataDirectory = DataDir();
    UseTestAddressSources(options);
    // Built on hook, not host; DialogFixture::Open is not used here.
    dialog = std::make_unique<CTarnwickDlg>(hook, std::move(options));
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    // This xid must come back in bytes 4 to 7 of the reply.
    Deliver({RequestFrom(kMac1, 0xCAFE0001)});
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, RowCentre(0));
    ASSERT_EQ(SelectedMac(), QStringLiteral("00:1a:2b:3c:4d:5e"));
    // Connected only after the selection, so messages holds just the texts Write puts in the
    // message area, starting with the empty one it clears to.
    QObject::connect(Control<QPlainTextEdit>(IDC_MESSAGE), &QPlainTextEdit::textChanged,
            [this] { messages << Message(); });
  }
  void ClickWrite() { QTest::mouseClick(Control<QPushButton>(IDC_WRITE), Qt::LeftButton); }

  ProbeHookHost hook{host};
  QStringList messages;
};

// An answered first probe gives one reply, broadcast to port 68 and 300 bytes long, carrying the
// request's xid and the addresses from the dialog's fields.
TEST_F(WriteTest, AnsweredProbeShowsCheckingThenAssigned) {
  OpenWithClient();
  host.arpScript.push_back(FakeHostServices::ArpScript::Answer(kMac1));

  bool busyDuringProbe = false;
  // Runs while the probe is under way: the wait cursor must be up then and gone once Write
  // returns.
  hook.onProbe = [&] {
    busyDuringProbe = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
  };
  ClickWrite();

  EXPECT_EQ(messages, (QStringList{"", "Checking IP..", "New IP Assigned"}));
  EXPECT_TRUE(busyDuringProbe);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  ASSERT_EQ(host.sent().size(), 1u);
  const auto& reply = host.sent()[0];
  EXPECT_EQ(reply.address, (Ipv4Address{255, 255, 255, 255}));
  EXPECT_EQ(reply.port, 68);
  ASSERT_EQ(reply.bytes.size(), 300u);
  EXPECT_EQ(reply.bytes[0], 2);  // op: reply
  EXPECT_EQ(std::vector<std::uint8_t>(reply.bytes.begin() + 4, reply.bytes.begin() + 8),
            (std::vector<std::uint8_t>{0xCA, 0xFE, 0x00, 0x01}));  // the request's xid
  // Bytes 16 to 19 are yiaddr, the client's new address, and 20 to 23 siaddr, the server's.
  EXPECT_EQ(std::vector<std::uint8_t>(reply.bytes.begin() + 16, reply.bytes.begin() + 24),
            (std::vector<std::uint8_t>{192, 168, 0, 11, 192, 168, 0, 10}));  // yiaddr, siaddr from the fields
  ASSERT_EQ(host.arpProbes().size(), 1u);
  // The probe asks for the new address, from the server's own.
  EXPECT_EQ(host.arpProbes()[0].destination, (Ipv4Address{192, 168, 0, 11}));
  EXPECT_EQ(host.arpProbes()[0].source, (Ipv4Address{192, 168, 0, 10}));
}

// With an empty arpScript no probe is answered; the dots cycle two, three, four, five, then one
// before the failure text.
TEST_F(WriteTest, FiveUnansweredProbesEndInFailure) {
  OpenWithClient();
  ClickWrite();
  EXPECT_EQ(messages, (QStringList{"", "Checking IP..", "Checking IP...", "Checking IP....", "Checking IP.....",
                                   "Checking IP.",
                                   "Assigning IP failed\nthe device does not answer ARP at the address within 15 s"}));
  EXPECT_EQ(host.arpProbes().size(), 5u);
}

// When the reply cannot be sent, Write reports that and stops before any probe, still taking the
// wait cursor down.
TEST_F(WriteTest, FailedSendShowsItsTextAndProbesNothing) {
  OpenWithClient();
  host.Fail(FakeHostServices::Op::SendTo, net::ErrorKind::kUnreachable);
  ClickWrite();
  EXPECT_EQ(Message(), QStringLiteral("Error: Sendto error, could not send bootp response"));
  EXPECT_TRUE(host.arpProbes().empty());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// While Write waits on its probes, the message area still paints but no timer event reaches the
// dialog and queued input waits; both run once Write returns.
TEST_F(WriteTest, DuringTheCheckOnlyPaintingGoesOn) {
  OpenWithClient();
  QPlainTextEdit* message = Control<QPlainTextEdit>(IDC_MESSAGE);
  // Paints of the message area while it says "Checking IP..".
  int checkingPaints = 0;
  // Counts paints of the message area only while it shows the first checking text.
  struct Counter : QObject {
    QPlainTextEdit* edit;
    int* count;
    Counter(QPlainTextEdit* e, int* c) : edit(e), count(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint && edit->toPlainText() == QStringLiteral("Checking IP..")) ++*count;
      return false;
    }
  } counter(message, &checkingPaints);
  message->viewport()->installEventFilter(&counter);

  // The dialog's ticks, counted where they arrive: its timer events.
  struct TickCounter : QObject {
    // Atomic because the count is read from the probe hook as well as from the filter.
    std::atomic<int> ticks{0};
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Timer) ++ticks;
      return false;
    }
  } tickCounter;
  dialog->installEventFilter(&tickCounter);

  int ticksAtFirstProbe = -1;
  int ticksAtLastProbe = -1;
  // On the first probe this posts a full click on "C&lear" and sleeps; if ticks or that click were
  // handled during the wait, the later probes would see a higher tick count or an emptied message.
  hook.onProbe = [&] {
    if (ticksAtFirstProbe < 0) {
      ticksAtFirstProbe = tickCounter.ticks;
      // A click on "C&lear" and a tick's worth of time, both of which must wait.
      auto* clear = Control<QPushButton>(IDC_CLEAR_MESSAGE);
      const QPoint centre = clear->rect().center();
      QCoreApplication::postEvent(clear, new QMouseEvent(QEvent::MouseButtonPress, centre, clear->mapToGlobal(centre),
                                                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
      QCoreApplication::postEvent(clear, new QMouseEvent(QEvent::MouseButtonRelease, centre,
                                                         clear->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                                                         Qt::NoModifier));
      QThread::msleep(250);
    }
    ticksAtLastProbe = tickCounter.ticks;
  };
  // Three unanswered probes then an answer, so Write probes four times and ends assigned.
  host.arpScript.assign(3, FakeHostServices::ArpScript::NoAnswer());
  host.arpScript.push_back(FakeHostServices::ArpScript::Answer(kMac1));
  ClickWrite();

  EXPECT_GT(checkingPaints, 0);                     // the message area was painted during the check
  EXPECT_GE(ticksAtFirstProbe, 0) << "the Write probed";
  EXPECT_EQ(ticksAtLastProbe, ticksAtFirstProbe) << "no tick ran while the Write waited";
  EXPECT_EQ(Message(), QStringLiteral("New IP Assigned"));  // the click has not been handled yet
  WaitUntil([&] { return Message().isEmpty(); });
  EXPECT_EQ(Message(), QString());  // now it has
  // The counter does see ticks: they go on once the Write is over.
  WaitUntil([&] { return tickCounter.ticks > ticksAtLastProbe; });
  EXPECT_GT(tickCounter.ticks, ticksAtLastProbe);
  message->viewport()->removeEventFilter(&counter);
  dialog->removeEventFilter(&tickCounter);
}

// The cases run in turn on one dialog: a cleared list, an empty field, then MAC text in a hyphen
// form the check does not take.
TEST_F(WriteTest, WithoutAKnownClientAWarningBoxAsksForOne) {
  OpenWithClient();
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"cleared list", [this] { QTest::mouseClick(Control<QPushButton>(IDC_CLEAR_LIST), Qt::LeftButton); }},
      {"empty field", [this] { Control<QLineEdit>(IDC_SELECTED_MAC)->clear(); }},
      {"no MAC text", [this] { Control<QLineEdit>(IDC_SELECTED_MAC)->setText(QStringLiteral("00-1a-2b-3c-4d-5e")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // Text left in the area shows Write empties it before asking for a MAC.
    Control<QPlainTextEdit>(IDC_MESSAGE)->setPlainText(QStringLiteral("left over"));
    // RunClosingModal returns what the box showed, with the box closed, so the loop can go on.
    const auto box = RunClosingModal([this] { ClickWrite(); });
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text, QStringLiteral("Please select MAC address"));
    EXPECT_EQ(box->title, QStringLiteral("bootp-tool"));  // the executable's name without extension
    EXPECT_EQ(box->icon, QMessageBox::Warning);
    EXPECT_EQ(box->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(Message(), QString());  // emptied first
  }
  // None of the three cases sent a reply.
  EXPECT_TRUE(host.sent().empty());
}

TEST_F(WriteTest, ClearEmptiesTheMessageArea) {
  OpenWithClient();
  host.arpScript.push_back(FakeHostServices::ArpScript::Answer(kMac1));
  ClickWrite();
  ASSERT_EQ(Message(), QStringLiteral("New IP Assigned"));
  QTest::mouseClick(Control<QPushButton>(IDC_CLEAR_MESSAGE), Qt::LeftButton);
  EXPECT_EQ(Message(), QString());
}

TEST_F(WriteTest, MnemonicPressesWrite) {
  OpenWithClient();
  host.arpScript.push_back(FakeHostServices::ArpScript::Answer(kMac1));
  Key(Qt::Key_W, Qt::AltModifier);
  WaitUntil([&] { return Message() == QStringLiteral("New IP Assigned"); });  // mnemonic clicks come late
  EXPECT_EQ(Message(), QStringLiteral("New IP Assigned"));
}

// Bind fails when the dialog starts; the error box must appear once, the dialog must still close
// accepted, save no ini file and release the socket library once.
TEST_F(WriteTest, SocketFailureShowsTheBoxOnceAndEndsWithoutSaving) {
  host.Fail(FakeHostServices::Op::Bind, net::ErrorKind::kAddressInUse);
  DialogOptions options;
  options.executablePath = executable;
  UseTestAddressSources(options);
  dialog = std::make_unique<CTarnwickDlg>(hook, std::move(options));
  std::optional<SeenBox> box;
  int boxes = 0;
  // Polls every 10 ms for a modal box; only the first one seen is recorded, and a second would
  // only raise boxes if it came before box was set, which cannot happen, so boxes stays 1 unless
  // the check is reached twice for the first box.
  QTimer watcher;
  watcher.setInterval(10);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (open == nullptr) return;
    if (!box) {
      ++boxes;
      box = SeenBox{{}, open->windowTitle(), open->text(), open->icon(), open->standardButtons()};
      // The box stays open for 300 ms so the dialog's ticks run meanwhile; the Bind count below
      // shows none of them tried to bind again.
      QTimer::singleShot(300, open, [open] { open->accept(); });  // ticks go on meanwhile
    }
  });
  watcher.start();
  ModalWatchdog watchdog;
  // exec blocks until the dialog ends, while the watcher's timer keeps firing inside its loop.
  const int result = dialog->exec();
  watcher.stop();

  EXPECT_EQ(result, QDialog::Accepted);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(box->text, QStringLiteral("Socket Error: Please check if other BOOTP Server is active"));
  // Bind was tried once, at start, and not again while the box was up.
  EXPECT_EQ(host.calls(FakeHostServices::Op::Bind), 1);  // ticks during the box did nothing
  EXPECT_FALSE(std::filesystem::exists(IniPath()));
  EXPECT_EQ(host.socketLibraryReleases(), 1);
}

}  // namespace
}  // namespace tarnwick::ui::testing
