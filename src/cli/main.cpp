// tarnwick-cli: the dialog's adapter list, request view and plan export for a
// terminal. Everything but the process boundary is in the cli library.
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "net/host_files.h"
#include "net/host_services.h"
#include "net/process_rights.h"
#include "net/program_text.h"
#include "settings/settings.h"

int main(int argc, char** argv) {
  // Rights belong to the network helper, never to this process (root aside).
  tarnwick::net::DropProcessRights();
  // DLLs from the program's folder and System32 alone (Windows).
  tarnwick::net::RestrictLibraryLoading();
  // UTF-8 in and out, whatever the host's code page.
  const std::vector<std::string> arguments = tarnwick::net::ProgramArguments(argc, argv);
  const std::vector<std::string_view> args(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
  tarnwick::cli::Environment env{.out = tarnwick::net::TextOutput(),
                                 .err = tarnwick::net::TextErrors(),
                                 .makeHost = tarnwick::net::CreatePlatformHostServices};
  env.replyTime = [] {
    namespace settings = tarnwick::settings;
    const auto ini = settings::ResolveSettingsLocation(settings::CurrentExecutablePath(), settings::HostSettingsEnvironment());
    return std::chrono::milliseconds(settings::LoadReplyTimeoutMs(ini.iniPath, tarnwick::net::PlatformHostFiles()));
  };
  return tarnwick::cli::RunCli(args, env);
}
