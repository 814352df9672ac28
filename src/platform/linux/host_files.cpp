// The program's own files on Linux (net/host_files.h): every open refuses a link at the path
// (O_NOFOLLOW), reads and appends act only on regular files, and nothing ever
// waits on a FIFO or a device.
#include "net/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/linux/unique_fd.h"

namespace tarnwick::platform {

namespace {

using net::FileContents;
using net::ReadFailure;

std::error_code LastError() { return {errno, std::system_category()}; }

std::error_code CreateParent(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  return ec;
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

FileContents ReadHostFile(const std::filesystem::path& path, std::size_t maxBytes) {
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
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > maxBytes) return {ReadFailure::kTooLarge, {}};
  // One byte more than allowed tells a file that grew since fstat.
  std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t total = 0;
  for (;;) {
    if (total == bytes.size()) {
      if (total > maxBytes) break;
      bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + total, bytes.size() - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {ReadFailure::kUnreadable, {}};
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  if (total > maxBytes) return {ReadFailure::kTooLarge, {}};
  bytes.resize(total);
  return {ReadFailure::kNone, std::move(bytes)};
}

std::error_code ReplaceHostFile(const std::filesystem::path& path, std::string_view bytes) {
  if (const std::error_code ec = CreateParent(path)) return ec;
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

std::error_code AppendHostFile(const std::filesystem::path& path, std::string_view bytes) {
  if (const std::error_code ec = CreateParent(path)) return ec;
  // O_NONBLOCK keeps a FIFO planted at the path from holding us; it is then
  // refused as not a regular file, like a device.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                     0666));
  if (!fd) {
    if (errno == ENXIO) return std::make_error_code(std::errc::not_supported);  // FIFO without a reader, socket
    return LastError();
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return LastError();
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::not_supported);
  if (!WriteAll(fd.get(), bytes)) return LastError();
  return {};
}

std::error_code MoveHostFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return LastError();
  return {};
}

}  // namespace

}  // namespace tarnwick::platform

namespace tarnwick::net {

HostFiles PlatformHostFiles() {
  return HostFiles{platform::ReadHostFile, platform::ReplaceHostFile, platform::AppendHostFile,
                   platform::MoveHostFile};
}

}  // namespace tarnwick::net
