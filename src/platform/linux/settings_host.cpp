/*
 * Gives the settings code what it needs from the host: whether a folder is fit for the user's
 * files, environment variables, the home folder from the password database, and this program's own
 * path read from /proc/self/exe.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace tarnwick::settings {

namespace {

// The user's files: the effective user is the one who creates and owns them.
bool IsOwnDir(const std::filesystem::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // Writable by others without the sticky bit: anyone could swap our file.
  if ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0) return false;
  // AT_EACCESS checks write access with the effective ids, the same ids the ownership test above
  // compares against.
  return ::faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) == 0;
}

std::string PasswordHome() {
  std::vector<char> buffer(16 * 1024);
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int err = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    // Starts at 16 KiB and doubles on ERANGE while below 1 MiB, so the last try uses 1 MiB. Any
    // other error, or a user with no entry, gives an empty string.
    if (err == ERANGE && buffer.size() < 1024 * 1024) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return err == 0 && found != nullptr && found->pw_dir != nullptr ? std::string(found->pw_dir) : std::string();
  }
}

}  // namespace

SettingsEnvironment HostSettingsEnvironment() {
  return SettingsEnvironment{
      IsOwnDir,
      [](const char* name) {
        const char* value = std::getenv(name);
        // An unset variable and an empty one both come back as an empty string.
        return std::string(value ? value : "");
      },
      PasswordHome,
  };
}

std::filesystem::path CurrentExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  // A failed read gives an empty path, not an error.
  return ec ? std::filesystem::path() : path;
}

}  // namespace tarnwick::settings
