#include "app/plugin_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>

namespace tarnwick::app {

void LimitPluginFolders([[maybe_unused]] const std::filesystem::path& executable) {
#ifdef Q_OS_WIN
  qunsetenv("QT_PLUGIN_PATH");
  qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
  // As Qt writes the folder it adds itself, so the two are one entry.
  const QDir dir(QString::fromStdWString(executable.parent_path().wstring()));
  const QString canonical = dir.canonicalPath();
  QCoreApplication::setLibraryPaths({canonical.isEmpty() ? dir.absolutePath() : canonical});
#endif
}

}  // namespace tarnwick::app
