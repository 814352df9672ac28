// Windows: Qt loads plugins from the program's folder alone, whatever
// QT_PLUGIN_PATH says (a user's environment is not the program's folder).

#include <windows.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <filesystem>
#include <string>

#include "app/plugin_folders.h"

namespace tarnwick::app {
namespace {

std::filesystem::path ThisProgram() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, n));
}

QString Folder(const std::filesystem::path& dir) { return QDir(QString::fromStdWString(dir.wstring())).canonicalPath(); }

TEST(WindowsPluginFolders, OnlyTheProgramsFolderWhateverTheEnvironmentNames) {
  // A folder that exists, named as a user's environment would name it.
  wchar_t temp[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  const std::filesystem::path planted = std::filesystem::path(temp) / L"tarnwick-planted-plugins";
  std::filesystem::create_directories(planted / L"platforms");
  ASSERT_TRUE(qputenv("QT_PLUGIN_PATH", QString::fromStdWString(planted.wstring()).toLocal8Bit()));
  ASSERT_TRUE(qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", QString::fromStdWString((planted / L"platforms").wstring()).toLocal8Bit()));
  const QString program = Folder(ThisProgram().parent_path());
  ASSERT_FALSE(program.isEmpty());
  // What Qt does by itself: the environment's folder is searched.
  EXPECT_TRUE(QCoreApplication::libraryPaths().contains(Folder(planted)))
      << QCoreApplication::libraryPaths().join(u';').toStdString();

  LimitPluginFolders(ThisProgram());
  int argc = 1;
  char name[] = "windows_plugin_folders_test";
  char* argv[] = {name, nullptr};
  {
    const QCoreApplication app(argc, argv);
    QStringList paths = QCoreApplication::libraryPaths();
    paths.removeDuplicates();
    EXPECT_EQ(paths, QStringList{program}) << paths.join(u';').toStdString();
    LimitPluginFolders(ThisProgram());
    EXPECT_EQ(QCoreApplication::libraryPaths(), QStringList{program});
  }
  EXPECT_TRUE(qgetenv("QT_PLUGIN_PATH").isEmpty());
  EXPECT_TRUE(qgetenv("QT_QPA_PLATFORM_PLUGIN_PATH").isEmpty());
  std::filesystem::remove_all(planted);
}

}  // namespace
}  // namespace tarnwick::app
