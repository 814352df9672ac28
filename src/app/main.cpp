#include "app/plugin_folders.h"
#include "app/tarnwick_app.h"
#include "net/process_rights.h"
#include "settings/settings.h"

int main(int argc, char** argv) {
  tarnwick::net::DropProcessRights();
  // Before the toolkit starts, as it loads plugins from paths the environment
  // names: DLLs from the program's folder and System32 alone, plugins from
  // the program's folder alone (Windows).
  tarnwick::net::RestrictLibraryLoading();
  tarnwick::app::LimitPluginFolders(tarnwick::settings::CurrentExecutablePath());
  tarnwick::app::CTarnwickApp app(argc, argv);
  app.InitInstance();
  return 0;
}
