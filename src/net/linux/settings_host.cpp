#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "settings/settings.h"
#include "net/linux/unique_fd.h"

namespace tarnwick::settings {

namespace {

using net::linux_host::UniqueFd;

std::error_code LastError() { return {errno, std::system_category()}; }

// The user's files: the effective user is the one who creates and owns them.
bool IsOwnDir(const std::filesystem::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // Writable by others without the sticky bit: anyone could swap our file.
  if ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0) return false;
  return ::faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) == 0;
}

std::string PasswordHome() {
  std::vector<char> buffer(16 * 1024);
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int err = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (err == ERANGE && buffer.size() < 1024 * 1024) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return err == 0 && found != nullptr && found->pw_dir != nullptr ? std::string(found->pw_dir) : std::string();
  }
}

FileContents ReadSmallRegularFile(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO without a writer, or a device, must not wait.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR:
        return {ReadFailure::kMissing, {}};
      case ELOOP:  // the path itself is a symbolic link
      case ENXIO:  // a socket, or a device without its driver
      case ENODEV:
        return {ReadFailure::kNotRegularFile, {}};
      default:
        return {ReadFailure::kUnreadable, {}};
    }
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {ReadFailure::kUnreadable, {}};
  if (!S_ISREG(st.st_mode)) return {ReadFailure::kNotRegularFile, {}};
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > kMaxSettingsFileSize) {
    return {ReadFailure::kTooLarge, {}};
  }
  // One byte more than allowed tells a file that grew since fstat.
  std::string bytes(kMaxSettingsFileSize + 1, '\0');
  std::size_t total = 0;
  while (total < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + total, bytes.size() - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {ReadFailure::kUnreadable, {}};
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  if (total > kMaxSettingsFileSize) return {ReadFailure::kTooLarge, {}};
  bytes.resize(total);
  return {ReadFailure::kNone, std::move(bytes)};
}

// The mode a plain fopen() would have given: 0666 less the umask. Read from
// /proc, since umask() can only be asked by changing it.
mode_t NewFileMode() {
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0) {
      mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
      break;
    }
  }
  return 0666 & ~mask;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::error_code ReplaceFile(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return ec;
  }
  // mkostemp creates the name with O_EXCL: whatever already sits at a
  // candidate name, a link included, is never opened.
  std::string temporary = path.string() + ".XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return LastError();
  auto failed = [&temporary](std::error_code error) {
    ::unlink(temporary.c_str());
    return error;
  };
  if (::fchmod(fd.get(), NewFileMode()) != 0 || !WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
    return failed(LastError());
  }
  if (::close(fd.release()) != 0) return failed(LastError());
  if (::rename(temporary.c_str(), path.c_str()) != 0) return failed(LastError());
  // The rename itself reaches the disk with the directory.
  const std::filesystem::path dirPath = path.has_parent_path() ? path.parent_path() : ".";
  UniqueFd dir(::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
  return {};
}

}  // namespace

SettingsEnvironment HostSettingsEnvironment() {
  return SettingsEnvironment{
      IsOwnDir,
      [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
      },
      PasswordHome,
  };
}

SettingsFiles HostSettingsFiles() { return SettingsFiles{ReadSmallRegularFile, ReplaceFile}; }

AddressSettings LoadSettings(const std::filesystem::path& iniPath, std::string_view serverIp) {
  return LoadSettings(iniPath, serverIp, HostSettingsFiles());
}

std::filesystem::path CurrentExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

}  // namespace tarnwick::settings
