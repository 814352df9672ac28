// Preloaded into the program by scripts/measure-program: reports the moment
// the main dialog has been painted for the first time, without any help from
// the program itself. Qt calls its start-up hook while the application object
// is being built; from there an application-wide event filter sees the first
// paint of a top-level dialog, and a zero timer fires once that paint pass
// (all child widgets included) is done.
//
//   TARNWICK_PROBE_FD    file descriptor that receives "<CLOCK_MONOTONIC ns>\n"
//   TARNWICK_PROBE_EXIT  1: end the process right after reporting
//   TARNWICK_PROBE_ROWS  1: after the paint, also write "rows N\n" each time
//                        the number of rows the dialog's list shows changes
//                        (looked at every 100 ms), so that a measurement can
//                        tell that the devices it sent were listed
#include <unistd.h>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

// Qt's hook table (qhooks_p.h); slot 5 is called when the application object starts.
extern quintptr qtHookData[];

namespace {

constexpr int kStartupHook = 5;

void WriteLine(const char* line, int n) {
  if (const char* fdText = std::getenv("TARNWICK_PROBE_FD")) {
    if (write(std::atoi(fdText), line, static_cast<std::size_t>(n)) != n) std::perror("paint probe");
  }
}

bool Enabled(const char* name) {
  const char* text = std::getenv(name);
  return text && text[0] == '1';
}

void Report() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[64];
  const int n =
      std::snprintf(line, sizeof line, "%lld\n", static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
  WriteLine(line, n);
  if (Enabled("TARNWICK_PROBE_EXIT")) _exit(0);
}

// Writes the row count of the dialog's list (its largest item view) when it changes.
void WatchRows(QDialog* dialog) {
  auto* timer = new QTimer(dialog);
  QObject::connect(timer, &QTimer::timeout, dialog, [dialog, last = -1]() mutable {
    int rows = 0;
    for (const auto* view : dialog->findChildren<QAbstractItemView*>()) {
      if (view->model()) rows = std::max(rows, view->model()->rowCount());
    }
    if (rows == last) return;
    last = rows;
    char line[32];
    WriteLine(line, std::snprintf(line, sizeof line, "rows %d\n", rows));
  });
  timer->start(100);
}

class FirstPaint final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!done_ && event->type() == QEvent::Paint) {
      auto* dialog = qobject_cast<QDialog*>(watched);
      if (dialog && dialog->isWindow()) {
        done_ = true;
        QTimer::singleShot(0, this, &Report);
        if (Enabled("TARNWICK_PROBE_ROWS")) WatchRows(dialog);
      }
    }
    return false;
  }

 private:
  bool done_ = false;
};

void OnStartup() {
  auto* app = QCoreApplication::instance();
  if (app) app->installEventFilter(new FirstPaint);
}

__attribute__((constructor)) void InstallHook() {
  qtHookData[kStartupHook] = reinterpret_cast<quintptr>(&OnStartup);
}

}  // namespace
