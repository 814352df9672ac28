// A style plugin that an ordinary user could drop into a folder named by
// QT_PLUGIN_PATH. Qt dlopens it for QT_STYLE_OVERRIDE=tarnwickprobe; its
// static initializer then writes what a planted library would find: the Cap*
// lines of its own thread and of every thread of the process, to the file
// named by TARNWICK_CAP_PROBE_OUT.

#include <QStyleFactory>
#include <QStylePlugin>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void CopyCapLines(const std::string& statusPath, const std::string& label, std::ofstream& out) {
  std::ifstream status(statusPath);
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Cap", 0) == 0) out << label << ' ' << line << '\n';
  }
}

struct ReportCapabilities {
  ReportCapabilities() {
    const char* path = std::getenv("TARNWICK_CAP_PROBE_OUT");
    if (!path) return;
    std::ofstream out(path);
    CopyCapLines("/proc/thread-self/status", "loader", out);
    if (DIR* tasks = opendir("/proc/self/task")) {
      while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        CopyCapLines(std::string("/proc/self/task/") + task->d_name + "/status", std::string("task ") + task->d_name,
                     out);
      }
      closedir(tasks);
    }
  }
} g_report;

}  // namespace

class CapProbeStylePlugin : public QStylePlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "cap_probe_style.json")

 public:
  QStyle* create(const QString&) override { return QStyleFactory::create(QStringLiteral("Fusion")); }
};

#include "cap_probe_style.moc"
