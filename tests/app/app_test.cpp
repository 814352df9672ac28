// The application object, the About box and how it opens, and the run of the main dialog.
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>

#include "app/about_dlg.h"
#include "app/tarnwick_app.h"
#include "dialog_test_support.h"
#include "ui/dialog_template.h"

namespace tarnwick::app {
namespace {

using ui::testing::DialogFixture;
using ui::testing::ModalWatchdog;
using ui::testing::RunClosingModal;
using ui::testing::SeenBox;
using ui::testing::WaitUntil;

// Only the last extension is dropped, so "bootp.v2.bin" keeps "bootp.v2", and a name with no
// extension stays as it is.
TEST(ApplicationTitleTest, IsTheExecutablesNameWithoutItsExtension) {
  EXPECT_EQ(ui::ApplicationTitle("/opt/tools/Tarnwick.exe"), QStringLiteral("Tarnwick"));
  EXPECT_EQ(ui::ApplicationTitle("/usr/bin/tarnwick"), QStringLiteral("tarnwick"));
  EXPECT_EQ(ui::ApplicationTitle("/home/op/bootp.v2.bin"), QStringLiteral("bootp.v2"));
}

TEST(ApplicationTest, TitleIsTheRunningExecutablesNameAndTheIconHasEverySize) {
  // The name comes from argv[0], which the global test environment sets to "app_tests".
  EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("app_tests"));
  const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
  // Each of the six square sizes must be among the icon's sizes; the size is printed on failure.
  for (int size : {16, 24, 32, 48, 64, 256}) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

// What the About box shows.
struct AboutSeen {
  QString caption;
  QStringList texts;
  QString button;
  bool buttonIsDefault = false;
  bool hasIcon = false;
};

// For a window that is not a CAboutDlg, only the caption is filled, so ExpectAboutBox then fails
// on the class name and the texts.
AboutSeen Inspect(QWidget* window) {
  AboutSeen seen;
  seen.caption = window->windowTitle();
  auto* about = qobject_cast<CAboutDlg*>(window);
  if (about == nullptr) return seen;
  for (QLabel* label : about->findChildren<QLabel*>()) {
    // A label counts toward texts only if its text is non-empty, while any label that shows a
    // pixmap sets hasIcon.
    if (!label->text().isEmpty()) seen.texts << label->text();
    if (!label->pixmap().isNull()) seen.hasIcon = true;
  }
  auto* ok = qobject_cast<QPushButton*>(about->GetDlgItem(ui::IDOK));
  if (ok != nullptr) {
    seen.button = ok->text();
    seen.buttonIsDefault = ok->isDefault();
  }
  return seen;
}

void ExpectAboutBox(const std::optional<SeenBox>& box, const AboutSeen& seen) {
  // An ASSERT fails and returns from this helper only; the calling test goes on to its later
  // checks.
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->className, QStringLiteral("tarnwick::app::CAboutDlg"));
  EXPECT_EQ(seen.caption, QStringLiteral("Tarnwick 정보"));
  EXPECT_TRUE(seen.texts.contains(QStringLiteral("Tarnwick 버전 1.20")));
  EXPECT_TRUE(seen.texts.contains(QStringLiteral("Release Date: 25 Aug, 2014")));
  EXPECT_EQ(seen.texts.size(), 3);  // and the notice
  EXPECT_EQ(seen.button, QStringLiteral("확인"));
  EXPECT_TRUE(seen.buttonIsDefault);
  EXPECT_TRUE(seen.hasIcon);
}

class AboutTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    ui::testing::AddAdapter(host, ui::testing::AdapterA());
    // The About opener runs the box modally over the main window, so RunClosingModal can see the
    // box and close it. It is set before Open is called.
    showAboutBox = [](QWidget* mainWindow) {
      CAboutDlg about(mainWindow);
      about.exec();
    };
    Open();
  }
};

TEST_F(AboutTest, ContextMenuEntryOpensTheAboutBox) {
  QStringList entries;
  AboutSeen seen;
  std::optional<SeenBox> box;
  ModalWatchdog watchdog;
  // A right click on the dialog's background opens its menu; its About entry opens the box.
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() != nullptr; })) << "no menu opened";
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // As the window menu would end: a separator, then the entry.
    for (QAction* action : menu->actions()) entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QTest::keyClick(menu, Qt::Key_A);  // the entry's mnemonic
  });
  box = RunClosingModal(
      [&] {
        // Five pixels in from the bottom-left corner, a point on the dialog's background.
        const QPoint background(5, dialog->height() - 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, background, dialog->mapToGlobal(background));
        QApplication::sendEvent(dialog.get(), &event);
      },
      [&](QWidget* window) { seen = Inspect(window); });

  // The relation list's entry (with its shortcut) and the Write options come before them.
  EXPECT_EQ(entries, (QStringList{QStringLiteral("&Relation list...\tCtrl+L"), QStringLiteral("&Write options..."),
                                  QStringLiteral("-"), QStringLiteral("Tarnwick 정보(&A)...")}));
  ExpectAboutBox(box, seen);
  EXPECT_TRUE(dialog->isVisible());  // back to the main window, nothing changed
}

TEST_F(AboutTest, F1OpensTheAboutBox) {
  AboutSeen seen;
  const auto box = RunClosingModal([&] { ui::testing::Key(Qt::Key_F1); },
                                   [&](QWidget* window) { seen = Inspect(window); });
  ExpectAboutBox(box, seen);
}

TEST_F(AboutTest, RequestsKeepComingInWhileTheAboutBoxIsOpen) {
  // The first timer tick binds the listener's socket, so the delivered request has a socket to
  // arrive at.
  dialog->OnTimer();  // bound
  ASSERT_TRUE(host.Deliver(ui::testing::RequestFrom({2, 0, 0, 0, 0, 9})));
  const auto box = RunClosingModal([&] { dialog->OnSysCommand(ui::IDM_ABOUTBOX, 0); },
                                   [&](QWidget*) {
                                     // WaitUntil gives the main dialog time to take the request in
                                     // while the box is modal. The EXPECT then reports if it never
                                     // did.
                                     WaitUntil([&] { return dialog->clients().size() == 1u; });
                                     EXPECT_EQ(dialog->clients().size(), 1u) << "while the box is open";
                                   });
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(dialog->clients().size(), 1u);
}

TEST_F(AboutTest, BothWindowsCarryTheApplicationIcon) {
  EXPECT_FALSE(dialog->windowIcon().isNull());
  // The icon has the same sizes as the application's, so the main window is taken to carry the
  // application icon.
  EXPECT_EQ(dialog->windowIcon().availableSizes(), QApplication::windowIcon().availableSizes());
  CAboutDlg about(dialog.get());
  EXPECT_EQ(about.windowIcon().availableSizes(), QApplication::windowIcon().availableSizes());
}

TEST_F(AboutTest, AboutBoxIsTheFixedTemplateSizeCentredOverTheMainWindow) {
  CAboutDlg about(dialog.get());
  const ui::DialogUnits du(about.font());
  // The box is 235 by 55 dialog units, converted with the box's own font.
  EXPECT_EQ(about.size(), QSize(du.X(235), du.Y(55)));
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  const QPoint offset = about.frameGeometry().center() - dialog->frameGeometry().center();
  // Allows one pixel either way between the two centres.
  EXPECT_LE(std::abs(offset.x()), 1);
  EXPECT_LE(std::abs(offset.y()), 1);
  QTest::keyClick(&about, Qt::Key_Return);  // the default button ends it
  EXPECT_FALSE(about.isVisible());
  EXPECT_EQ(about.result(), QDialog::Accepted);
}

TEST(RunMainDialogTest, TheRunEndsWhicheverWayTheDialogEnds) {
  ui::testing::FakeHostServices host;
  ModalWatchdog watchdog;
  // After 100 ms this looks for the modal dialog that RunMainDialog opened, and Escape closes it.
  QTimer::singleShot(100, [] {
    ASSERT_TRUE(WaitUntil([] { return QApplication::activeModalWidget() != nullptr; })) << "no dialog opened";
    QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
  });
  // Escape rejects the dialog, so RunMainDialog returns false. The socket library is still started
  // once and released once over the run.
  EXPECT_FALSE(CTarnwickApp::RunMainDialog(host));
  EXPECT_EQ(host.socketLibraryStarts(), 1);
  EXPECT_EQ(host.socketLibraryReleases(), 1);
}

}  // namespace
}  // namespace tarnwick::app
