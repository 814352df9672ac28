// Preloaded into the program by scripts/measure-program: reports the moment
// the main dialog has been painted for the first time, without any help from
// the program itself. Qt calls its start-up hook while the application object
// is being built; from there an application-wide event filter sees the first
// paint of a top-level dialog, and a zero timer fires once that paint pass
// (all child widgets included) is done.
//
//   TARNWICK_PROBE_FD    file descriptor that receives "<CLOCK_MONOTONIC ns>\n"
//   TARNWICK_PROBE_EXIT  1: end the process right after reporting
#include <unistd.h>

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>

// Qt's hook table (qhooks_p.h); slot 5 is called when the application object starts.
extern quintptr qtHookData[];

namespace {

constexpr int kStartupHook = 5;

void Report() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (const char* fdText = std::getenv("TARNWICK_PROBE_FD")) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%lld\n",
                                static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
    if (write(std::atoi(fdText), line, static_cast<std::size_t>(n)) != n) std::perror("paint probe");
  }
  if (const char* exitText = std::getenv("TARNWICK_PROBE_EXIT"); exitText && exitText[0] == '1') _exit(0);
}

class FirstPaint final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!done_ && event->type() == QEvent::Paint) {
      const auto* dialog = qobject_cast<QDialog*>(watched);
      if (dialog && dialog->isWindow()) {
        done_ = true;
        QTimer::singleShot(0, this, &Report);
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
