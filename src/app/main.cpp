#include "app/tarnwick_app.h"
#include "net/process_rights.h"

int main(int argc, char** argv) {
  // Before the toolkit starts: it loads plugins from paths the environment names.
  tarnwick::net::DropProcessRights();
  tarnwick::app::CTarnwickApp app(argc, argv);
  app.InitInstance();
  return 0;
}
