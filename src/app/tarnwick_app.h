#pragma once

#include <QApplication>
#include <QIcon>

namespace tarnwick::net {
class HostServices;
}

namespace tarnwick::app {

// The application icon IDR_MAINFRAME in all its sizes.
QIcon ApplicationIcon();

// The one application object. The program is its main dialog: InitInstance
// runs it modally, and the process ends when it returns.
class CTarnwickApp final : public QApplication {
  Q_OBJECT

 public:
  CTarnwickApp(int& argc, char** argv);

  // Runs the main dialog over the platform's host services. Always false:
  // there is no event loop of the application's own to run afterwards.
  bool InitInstance();
  // The same over the given host services.
  static bool RunMainDialog(net::HostServices& host);
};

}  // namespace tarnwick::app
