#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "settings/settings.h"

namespace tarnwick::settings {

SettingsEnvironment HostSettingsEnvironment() {
  return SettingsEnvironment{
      [](const std::filesystem::path& dir) { return ::access(dir.c_str(), W_OK) == 0; },
      [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
      },
  };
}

std::filesystem::path CurrentExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

}  // namespace tarnwick::settings
