// Drives the real dialog over the platform's host services, as an operator
// would: it picks the adapter, clicks the client's row, types the addresses and
// presses the buttons. run-e2e.sh starts it inside a network namespace, as an
// unprivileged user, and checks what happened on the device's side.
//
//   e2e_driver assign ADAPTER IP MASK GATEWAY   pick ADAPTER, wait for a client, write, close (saves)
//   e2e_driver selected                         print the adapter chosen at start-up, then close
//   e2e_driver message                          print the first message box, then let the dialog end
//   e2e_driver idle SECONDS [STOPFILE]          run until STOPFILE exists, SECONDS at most, then cancel
//   e2e_driver status SECONDS STOPFILE          print the message area once it shows text (or a message
//                                               box), then as idle
//   e2e_driver auto ADAPTER SECONDS             pick ADAPTER, open the relation list and touch nothing
//                                               until every listed device is assigned (SECONDS at most)
//   e2e_driver keep ADAPTER IP MASK GATEWAY STOPFILE
//                                               as assign; then take the offer to keep the address, wait
//                                               for STOPFILE, then "Take the address by BOOTP at start-up"
//                                               from the client row's menu, and close
//
// Results go to standard output as "E2E key=value" lines; the exit code is 0
// when the scenario could be carried out.

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "net/host_services.h"
#include "net/process_rights.h"
#include "ui/ip_address_ctrl.h"
#include "ui/client_list.h"
#include "ui/relation_list_window.h"
#include "ui/resource.h"
#include "ui/tarnwick_dlg.h"

namespace {

using tarnwick::ui::CTarnwickDlg;

void Report(const char* key, const QString& value) {
  std::printf("E2E %s=%s\n", key, value.toUtf8().constData());
  std::fflush(stdout);
}

// Waits (running the event loop) until `done` holds, at most `ms` milliseconds.
bool WaitFor(const std::function<bool()>& done, int ms) {
  return QTest::qWaitFor(done, ms);
}

template <typename T>
T* Item(CTarnwickDlg& dialog, int id) {
  return qobject_cast<T*>(dialog.GetDlgItem(id));
}

void TypeAddress(CTarnwickDlg& dialog, int id, const QString& text) {
  auto* control = Item<tarnwick::ui::CIPAddressCtrl>(dialog, id);
  const QStringList parts = text.split('.');
  for (int field = 0; field < 4; ++field) {
    QLineEdit* edit = control->Field(field);
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, parts.value(field));
  }
}

// Picks the adapter whose item starts with `name`, with the keyboard, as an operator would.
bool PickAdapter(CTarnwickDlg& dialog, const QString& name) {
  auto* combo = Item<QComboBox>(dialog, tarnwick::ui::IDC_ADAPTER);
  const int wanted = combo->findText(name, Qt::MatchStartsWith);
  if (wanted < 0) return false;
  combo->setFocus();
  for (int guard = 0; combo->currentIndex() != wanted && guard < combo->count(); ++guard) {
    QTest::keyClick(combo, combo->currentIndex() < wanted ? Qt::Key_Down : Qt::Key_Up);
  }
  return combo->currentIndex() == wanted;
}

// The operator picks the adapter, opens the relation list and does nothing
// more: the automatic answers must bring every listed device to "assigned".
// A timer of the dialog's thread counts its ticks meanwhile; ticks while a
// device's ARP check runs show that the check does not hold the dialog.
int AutoAnswer(CTarnwickDlg& dialog, const QStringList& args) {
  if (args.size() < 2) return 2;
  if (!PickAdapter(dialog, args[0])) {
    Report("error", "adapter not listed: " + args[0]);
    return 1;
  }
  // A window shortcut needs its window active.
  dialog.activateWindow();
  if (!QTest::qWaitForWindowActive(&dialog)) qWarning("e2e: the dialog did not become active; the shortcut may miss it");
  QTest::keyClick(&dialog, Qt::Key_L, Qt::ControlModifier);
  WaitFor([&] { return dialog.relationWindow() != nullptr && dialog.relationWindow()->isVisible(); }, 5000);
  if (dialog.relationWindow() == nullptr || !dialog.relationWindow()->isVisible()) {
    Report("window", "missing");
    dialog.reject();
    return 1;
  }
  Report("window", "shown");
  Report("auto_answer", dialog.autoAnswer() ? "on" : "off");

  const auto& book = dialog.relations();
  using Kind = tarnwick::plan::RelationState::Kind;
  const auto countIn = [&book](Kind kind) {
    int n = 0;
    for (std::size_t row = 0; row < book.entries().size(); ++row) n += book.state(row).kind == kind ? 1 : 0;
    return n;
  };
  int ticks = 0;
  int ticksWhileChecking = 0;
  qint64 longestGap = 0;
  QElapsedTimer sinceTick;
  sinceTick.start();
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    ++ticks;
    longestGap = std::max(longestGap, sinceTick.restart());
    if (countIn(Kind::kAnswered) > 0) ++ticksWhileChecking;
  });
  ticker.start(20);
  const bool done = WaitFor([&] { return !book.entries().empty() && countIn(Kind::kAssigned) == static_cast<int>(book.entries().size()); },
                            args[1].toInt() * 1000);
  ticker.stop();
  for (std::size_t row = 0; row < book.entries().size(); ++row) {
    Report("row", QString::fromStdString(tarnwick::wire::FormatMac(book.entries()[row].mac) + " " +
                                         tarnwick::net::Ipv4Text(book.entries()[row].ip) + " " +
                                         tarnwick::plan::StateText(book.state(row))));
    // What the window's State column shows.
    const QAbstractItemModel* shown = dialog.relationWindow()->table()->model();
    Report("shown", shown->index(static_cast<int>(row), 5).data().toString());
  }
  Report("all_assigned", done ? "yes" : "no");
  Report("ticks", QString::number(ticks));
  Report("ticks_while_checking", QString::number(ticksWhileChecking));
  Report("longest_tick_gap_ms", QString::number(longestGap));
  dialog.reject();
  return done ? 0 : 1;
}

// Waits for the box of that object name among the dialog's children and
// reports its text; the dialog's thread keeps running meanwhile (a timer of
// its own counts its turns). Null when none came.
QMessageBox* AwaitBox(QWidget& parent, const char* name, int ms, const char* key) {
  int turns = 0;
  qint64 longestGap = 0;
  QElapsedTimer sinceTurn;
  sinceTurn.start();
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    ++turns;
    longestGap = std::max(longestGap, sinceTurn.restart());
  });
  ticker.start(20);
  QMessageBox* box = nullptr;
  WaitFor([&] {
    box = parent.findChild<QMessageBox*>(QString::fromLatin1(name));
    return box != nullptr && box->isVisible();
  }, ms);
  ticker.stop();
  Report((std::string(key) + "_turns").c_str(), QString::number(turns));
  Report((std::string(key) + "_longest_gap_ms").c_str(), QString::number(longestGap));
  if (box == nullptr) {
    Report("error", QStringLiteral("no box %1").arg(QString::fromLatin1(name)));
    return nullptr;
  }
  QString text = box->text();
  if (!box->informativeText().isEmpty()) text += " | " + box->informativeText();
  Report(key, text.replace('\n', " | "));
  return box;
}

int Assign(CTarnwickDlg& dialog, const QStringList& args) {
  if (args.size() < 4) return 2;
  if (!PickAdapter(dialog, args[0])) {
    Report("error", "adapter not listed: " + args[0]);
    return 1;
  }
  auto* list = Item<QAbstractItemView>(dialog, tarnwick::ui::IDC_CLIENT_LIST);
  if (!WaitFor([&] { return list->model()->rowCount() > 0; }, 40000)) {
    Report("error", "no client listed");
    return 1;
  }
  // What the row shows of the device, as the operator reads it before choosing it.
  const QAbstractItemModel* model = list->model();
  const std::pair<const char*, int> cells[] = {{"row_maker", tarnwick::server::kColumnMaker},
                                               {"row_kind", tarnwick::server::kColumnKind},
                                               {"row_host_name", tarnwick::server::kColumnHostName},
                                               {"row_vendor_class", tarnwick::server::kColumnVendorClass}};
  for (const auto& [key, column] : cells) {
    Report(key, model->headerData(column, Qt::Horizontal).toString() == QString::fromUtf8(
                                                                            tarnwick::ui::kClientColumns[column].header)
                    ? model->index(0, column).data().toString()
                    : QStringLiteral("(no such column)"));
  }
  // The tool tip's first line: the kind and the DHCP type.
  Report("row_tool_tip", model->index(0, 0).data(Qt::ToolTipRole).toString().section(QLatin1Char('\n'), 0, 0));
  const QModelIndex row = list->model()->index(0, 0);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
  Report("selected_mac", Item<QLineEdit>(dialog, tarnwick::ui::IDC_SELECTED_MAC)->text());

  TypeAddress(dialog, tarnwick::ui::IDC_CLIENT_IP, args[1]);
  TypeAddress(dialog, tarnwick::ui::IDC_SUBNET_MASK, args[2]);
  TypeAddress(dialog, tarnwick::ui::IDC_GATEWAY, args[3]);

  QTest::mouseClick(Item<QPushButton>(dialog, tarnwick::ui::IDC_WRITE), Qt::LeftButton);
  auto* message = Item<QPlainTextEdit>(dialog, tarnwick::ui::IDC_MESSAGE);
  // The handler runs to its end inside the click; allow a queued click too.
  WaitFor([&] { return !message->toPlainText().startsWith("Checking") && !message->toPlainText().isEmpty(); }, 20000);
  Report("message", message->toPlainText());

  QTest::mouseClick(Item<QPushButton>(dialog, tarnwick::ui::IDOK), Qt::LeftButton);
  Report("settings", QString::fromStdString(dialog.iniPath().string()));
  return 0;
}

// Write, then keep the address through the offer; then BOOTP through the row menu.
int Keep(CTarnwickDlg& dialog, const QStringList& args) {
  if (args.size() < 5) return 2;
  const QString stopFile = args[4];
  if (!PickAdapter(dialog, args[0])) {
    Report("error", "adapter not listed: " + args[0]);
    return 1;
  }
  auto* list = Item<tarnwick::ui::CListCtrl>(dialog, tarnwick::ui::IDC_CLIENT_LIST);
  if (!WaitFor([&] { return list->model()->rowCount() > 0; }, 40000)) {
    Report("error", "no client listed");
    return 1;
  }
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
  TypeAddress(dialog, tarnwick::ui::IDC_CLIENT_IP, args[1]);
  TypeAddress(dialog, tarnwick::ui::IDC_SUBNET_MASK, args[2]);
  TypeAddress(dialog, tarnwick::ui::IDC_GATEWAY, args[3]);
  QTest::mouseClick(Item<QPushButton>(dialog, tarnwick::ui::IDC_WRITE), Qt::LeftButton);
  auto* message = Item<QPlainTextEdit>(dialog, tarnwick::ui::IDC_MESSAGE);
  WaitFor([&] { return !message->toPlainText().startsWith("Checking") && !message->toPlainText().isEmpty(); }, 20000);
  Report("message", message->toPlainText());

  QMessageBox* offer = AwaitBox(dialog, "keepOffer", 20000, "offer");
  if (offer == nullptr) return 1;
  Report("message_with_offer", message->toPlainText());
  QTest::mouseClick(offer->findChild<QPushButton*>(QStringLiteral("keep")), Qt::LeftButton);
  QMessageBox* kept = AwaitBox(dialog, "addressSourceBox", 20000, "kept");
  if (kept == nullptr) return 1;
  kept->done(QMessageBox::Ok);
  delete kept;  // the next result's box is the only one of its name
  WaitFor([&] { return QFile::exists(stopFile); }, 30000);

  // The row's menu, as a right click opens it.
  bool triggered = false;
  QTimer::singleShot(0, [&] {
    WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    for (QAction* action : menu->actions()) {
      if (action->text() == QString::fromUtf8(tarnwick::ui::kStrTakeByBootp) && action->isEnabled()) {
        action->trigger();
        triggered = true;
      }
    }
    menu->close();
  });
  emit list->customContextMenuRequested(list->visualRect(list->model()->index(0, 0)).center());
  if (!triggered) {
    Report("error", "no enabled BOOTP entry in the row menu");
    return 1;
  }
  QMessageBox* bootp = AwaitBox(dialog, "addressSourceBox", 20000, "bootp");
  if (bootp == nullptr) return 1;
  bootp->done(QMessageBox::Ok);
  QTest::mouseClick(Item<QPushButton>(dialog, tarnwick::ui::IDOK), Qt::LeftButton);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tarnwick::net::DropProcessRights();  // as the program's own main() does
  QApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  const QString mode = args.value(0);

  const auto host = tarnwick::net::CreatePlatformHostServices();
  CTarnwickDlg dialog(*host);
  int status = 0;
  bool scenarioDone = false;

  QTimer::singleShot(0, &dialog, [&] {
    if (mode == "assign") {
      status = Assign(dialog, args.mid(1));
    } else if (mode == "auto") {
      status = AutoAnswer(dialog, args.mid(1));
    } else if (mode == "keep") {
      status = Keep(dialog, args.mid(1));
      if (status != 0) dialog.reject();
    } else if (mode == "selected") {
      Report("adapter", Item<QComboBox>(dialog, tarnwick::ui::IDC_ADAPTER)->currentText());
      Report("client_ip", QString::fromStdString(tarnwick::server::GetIpText(dialog.clientIp())));
      QTest::mouseClick(Item<QPushButton>(dialog, tarnwick::ui::IDOK), Qt::LeftButton);
    } else if (mode == "idle") {
      Report("pid", QString::number(QCoreApplication::applicationPid()));
      const QString stopFile = args.value(2);
      WaitFor([&] { return !stopFile.isEmpty() && QFile::exists(stopFile); }, args.value(1, "3").toInt() * 1000);
      dialog.reject();
    } else if (mode == "status") {
      const int ms = args.value(1, "3").toInt() * 1000;
      auto* message = Item<QPlainTextEdit>(dialog, tarnwick::ui::IDC_MESSAGE);
      QMessageBox* box = nullptr;
      WaitFor([&] {
        box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return box != nullptr || !message->toPlainText().isEmpty();
      }, ms);
      if (box != nullptr) {
        Report("box_text", box->text());
        box->accept();
      }
      Report("message", message->toPlainText());
      const QString stopFile = args.value(2);
      WaitFor([&] { return !stopFile.isEmpty() && QFile::exists(stopFile); }, ms);
      dialog.reject();
    } else if (mode != "message") {
      status = 2;
      dialog.reject();
    }
    scenarioDone = true;
  });

  if (mode == "message") {
    // Closes the first message box the dialog shows and reports its text.
    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        Report("box_title", box->windowTitle());
        Report("box_text", box->text());
        poll->stop();
        box->accept();
      }
    });
    poll->start(50);
    QTimer::singleShot(15000, &dialog, [&] {
      Report("error", "no message box");
      status = 1;
      dialog.reject();
    });
  }

  const int result = dialog.exec();
  Report("result", result == QDialog::Accepted ? "ok" : "cancel");
  if (!scenarioDone && mode != "message") status = 1;
  return status;
}
