// tarnwick-cli: the dialog's adapter list, request view and plan export for a
// terminal. Everything but the process boundary is in the cli library.
#include <iostream>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "net/host_services.h"
#include "net/process_rights.h"
#include "settings/settings.h"

int main(int argc, char** argv) {
  // Rights belong to the network helper, never to this process (root aside).
  tarnwick::net::DropProcessRights();
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  tarnwick::cli::Environment env{.out = std::cout, .err = std::cerr, .makeHost = tarnwick::net::CreatePlatformHostServices};
  env.replyTime = [] {
    namespace settings = tarnwick::settings;
    const auto ini = settings::ResolveSettingsLocation(settings::CurrentExecutablePath(), settings::HostSettingsEnvironment());
    return std::chrono::milliseconds(settings::LoadReplyTimeoutMs(ini.iniPath, settings::HostSettingsFiles()));
  };
  return tarnwick::cli::RunCli(args, env);
}
