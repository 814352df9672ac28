#include "app/tarnwick_app.h"

#include "app/about_dlg.h"
#include "app/plugin_folders.h"
#include "net/host_files.h"
#include "net/host_services.h"
#include "settings/settings.h"
#include "ui/tarnwick_dlg.h"

namespace tarnwick::app {

QIcon ApplicationIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 256}) {
    icon.addFile(QStringLiteral(":/icons/tarnwick-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

CTarnwickApp::CTarnwickApp(int& argc, char** argv) : QApplication(argc, argv) {
  // The application object adds its own folder: what remains is that alone.
  LimitPluginFolders(settings::CurrentExecutablePath());
  // The title of every message box: the executable's name without its extension.
  setApplicationName(ui::ApplicationTitle(settings::CurrentExecutablePath()));
  setWindowIcon(ApplicationIcon());
  setDesktopFileName(QStringLiteral("tarnwick"));
}

bool CTarnwickApp::InitInstance() {
  const auto host = net::CreatePlatformHostServices();
  return RunMainDialog(*host);
}

bool CTarnwickApp::RunMainDialog(net::HostServices& host) {
  ui::DialogOptions options;
  options.files = net::PlatformHostFiles();
  options.showAboutBox = [](QWidget* mainWindow) {
    CAboutDlg about(mainWindow);
    about.exec();
  };
  ui::CTarnwickDlg dialog(host, std::move(options));
  dialog.exec();  // its result is not looked at
  return false;
}

}  // namespace tarnwick::app
