#pragma once

// Helpers for driving the real main dialog over the fake host services.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/adapter_fixture.h"
#include "support/bootp_frames.h"
#include "support/fake_host_services.h"
#include "support/keep_pacing.h"
#include "support/probe_executors.h"
#include "ui/client_list.h"
#include "ui/combo_box.h"
#include "ui/ip_address_ctrl.h"
#include "ui/resource.h"
#include "ui/tarnwick_dlg.h"
#include "wire/bootp_message.h"

namespace tarnwick::ui::testing {

using tarnwick::testing::AdapterFixture;
using tarnwick::testing::AddAdapter;
using tarnwick::testing::FakeHostServices;
using tarnwick::testing::RemoveAdapter;
using net::Ipv4Address;

// Key strokes to whichever widget has the focus at each stroke, as typing does.
inline void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
}
inline void Type(const QString& keys) { QTest::keyClicks(static_cast<QWidget*>(nullptr), keys); }

// The two adapters of the start-up cases: A first in catalogue order.
inline AdapterFixture AdapterA() {
  return {"A", "Wired Adapter", 2, {192, 168, 0, 10}, {255, 255, 255, 0}, Ipv4Address{192, 168, 0, 1}};
}
inline AdapterFixture AdapterB() { return {"B", "Wired Adapter", 3, {10, 0, 0, 5}, {255, 0, 0, 0}, std::nullopt}; }

// A BOOTREQUEST from that hardware address, as a client sends it.
inline std::vector<std::uint8_t> RequestFrom(const wire::MacAddress& mac, std::uint32_t xid = 0x01020304,
                                             Ipv4Address ciaddr = {}) {
  return tarnwick::testing::BootpFrame{.xid = xid, .ciaddr = ciaddr, .chaddr = mac, .options = std::nullopt}.Bytes();
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Long enough for a loaded, shared machine; what is awaited normally comes at once.
inline constexpr std::chrono::milliseconds kEventDeadline{10000};
inline constexpr std::chrono::milliseconds kModalDeadline{30000};

// Processes events until `condition` holds; false when the deadline passed
// first. (QTRY_* report to QtTest's log, which a GoogleTest run never reads.)
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kEventDeadline) {
  return QTest::qWaitFor(condition, static_cast<int>(deadline.count()));
}

// Keeps a nested event loop (exec() of a dialog, a box or a menu) from
// holding the test forever when what should end it never happens: at the
// deadline it fails the test, and from then on closes every popup and modal
// window it finds.
class ModalWatchdog {
 public:
  explicit ModalWatchdog(std::chrono::milliseconds deadline = kModalDeadline) {
    deadline_.setSingleShot(true);
    QObject::connect(&deadline_, &QTimer::timeout, [this, deadline] {
      ADD_FAILURE() << "still waiting after " << deadline.count() << " ms; closing popups and modal windows";
      CloseAll();
      closer_.start(50);  // and whatever opens next
    });
    QObject::connect(&closer_, &QTimer::timeout, [] { CloseAll(); });
    deadline_.start(deadline);
  }

 private:
  static void CloseAll() {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    if (QWidget* modal = QApplication::activeModalWidget()) {
      if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->done(QDialog::Rejected);
      else
        modal->close();
    }
  }

  QTimer deadline_;
  QTimer closer_;
};

// What a modal box showed before it was closed.
struct SeenBox {
  QString className;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
};

// Runs `action`, which opens a modal window; records the first one that
// appears, lets `inspect` look at it, and closes it.
inline std::optional<SeenBox> RunClosingModal(const std::function<void()>& action,
                                              const std::function<void(QWidget*)>& inspect = {}) {
  ModalWatchdog watchdog;
  std::optional<SeenBox> seen;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || seen) return;
    SeenBox box;
    box.className = QString::fromLatin1(modal->metaObject()->className());
    box.title = modal->windowTitle();
    if (auto* message = qobject_cast<QMessageBox*>(modal)) {
      box.text = message->text();
      box.icon = message->icon();
      box.buttons = message->standardButtons();
    }
    seen = box;
    if (inspect) inspect(modal);
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(QDialog::Accepted);
  });
  poll.start();
  action();
  poll.stop();
  return seen;
}

// The real dialog over the fake, with its executable (and so its settings
// file) in a directory of its own.
class DialogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    executable = std::filesystem::path(dir.path().toStdString()) / "bootp-tool.exe";
  }

  std::filesystem::path IniPath() const { return executable.parent_path() / "Tarnwick.ini"; }
  // The relation list's and the history's folder of this test.
  std::filesystem::path DataDir() const { return executable.parent_path() / "data"; }
  void WriteSettings(const std::string& text) { std::ofstream(IniPath()) << text; }

  CTarnwickDlg& Create() {
    DialogOptions options;
    options.executablePath = executable;
    options.showAboutBox = showAboutBox;
    options.clock = [] { return plan::TimeOfDay{9, 5, 7}; };
    options.dataDirectory = DataDir();
    options.relationWindow = relationWindow;
    options.makerOf = makerOf;
    UseTestAddressSources(options);
    dialog = std::make_unique<CTarnwickDlg>(host, std::move(options));
    return *dialog;
  }
  // Address-source operations (the offer after a Write, the row menus) run
  // only when the test runs them, on its own thread, with no real waits.
  void UseTestAddressSources(DialogOptions& options) {
    options.runAddressSource = addressSourceJobs.executor();
    options.addressSourcePacing = addressSourcePacing.pacing();
  }
  // Creates and shows the dialog (which initialises it) and makes it the active window.
  CTarnwickDlg& Open() {
    Create();
    dialog->show();
    dialog->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    return *dialog;
  }

  template <typename T>
  T* Control(int id) const {
    return qobject_cast<T*>(dialog->GetDlgItem(id));
  }
  CIPAddressCtrl* Ip(int id) const { return Control<CIPAddressCtrl>(id); }
  std::string IpText(int id) const { return server::GetIpText(*Ip(id)); }
  CComboBox* Combo() const { return Control<CComboBox>(IDC_ADAPTER); }
  CListCtrl* List() const { return Control<CListCtrl>(IDC_CLIENT_LIST); }
  QString SelectedMac() const { return Control<QLineEdit>(IDC_SELECTED_MAC)->text(); }
  QString Message() const { return Control<QPlainTextEdit>(IDC_MESSAGE)->toPlainText(); }
  std::vector<std::string> Fields() const {
    return {IpText(IDC_SERVER_IP), IpText(IDC_CLIENT_IP), IpText(IDC_SUBNET_MASK), IpText(IDC_GATEWAY)};
  }

  // Delivers requests to the listener's socket and lets one tick take them in.
  void Deliver(const std::vector<std::vector<std::uint8_t>>& datagrams) {
    if (!host.openSocket() || !host.openSocket()->boundAddress) dialog->OnTimer();  // binds
    for (const auto& d : datagrams) ASSERT_TRUE(host.Deliver(d));
    dialog->OnTimer();
  }

  FakeHostServices host;
  // Before the dialog: the jobs it hands over refer to it, and are never run after it is gone.
  tarnwick::testing::SteppedExecutor addressSourceJobs;
  tarnwick::testing::InstantPacing addressSourcePacing;
  QTemporaryDir dir;
  std::filesystem::path executable;
  std::function<void(QWidget*)> showAboutBox;
  RelationWindowOptions relationWindow;
  MakerLookup makerOf;  // unset: the registry
  std::unique_ptr<CTarnwickDlg> dialog;
};

}  // namespace tarnwick::ui::testing
