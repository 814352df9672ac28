// The program's own files on Windows (net/host_files.h): a reparse point (symbolic link, junction)
// at the path is never followed, only a disk file is read, and a replace is
// a fresh file moved over the path in one step.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <string>

#include "net/host_files.h"

namespace tarnwick::platform {

namespace {

using net::FileContents;
using net::ReadFailure;

std::error_code LastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }
  BOOL Close() {
    const BOOL ok = CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

// An open handle that is a plain disk file: no reparse point, no folder, no
// pipe or device.
bool IsRegularFile(HANDLE h) {
  if (GetFileType(h) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return false;
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

bool WriteAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

std::error_code MakeParent(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  return ec;
}

// A name nobody else picks: the process, a counter and the clock.
std::filesystem::path TemporaryBeside(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  wchar_t suffix[64];
  std::swprintf(suffix, 64, L".%lu-%u-%llx.tmp", GetCurrentProcessId(), counter.fetch_add(1),
                static_cast<unsigned long long>(GetTickCount64()));
  std::filesystem::path temporary = path;
  temporary += suffix;
  return temporary;
}

// A link or junction at the path itself, as the folder listing tells it.
// Asked before opening as well as after: Wine opens through a link even when
// told not to, and only the listing shows the link.
bool IsReparsePoint(const std::filesystem::path& path) {
  WIN32_FIND_DATAW found{};
  const HANDLE h = FindFirstFileW(path.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

FileContents ReadHostFile(const std::filesystem::path& path, std::size_t maxBytes) {
  if (IsReparsePoint(path)) return {ReadFailure::kNotRegularFile, {}};
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then refused;
  // backup semantics lets a folder open so that it is refused the same way.
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) {
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_INVALID_NAME:
        return {ReadFailure::kMissing, {}};
      case ERROR_PIPE_BUSY:
      case ERROR_BAD_PIPE:
        return {ReadFailure::kNotRegularFile, {}};
      default:
        return {ReadFailure::kUnreadable, {}};
    }
  }
  if (!IsRegularFile(file.get())) return {ReadFailure::kNotRegularFile, {}};
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) return {ReadFailure::kUnreadable, {}};
  if (static_cast<std::uint64_t>(size.QuadPart) > maxBytes) return {ReadFailure::kTooLarge, {}};
  // One byte more than allowed tells a file that grew since the size was read.
  std::string bytes(maxBytes + 1, '\0');
  std::size_t total = 0;
  while (total < bytes.size()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - total, 1u << 30));
    if (!ReadFile(file.get(), bytes.data() + total, want, &n, nullptr)) return {ReadFailure::kUnreadable, {}};
    if (n == 0) break;
    total += n;
  }
  if (total > maxBytes) return {ReadFailure::kTooLarge, {}};
  bytes.resize(total);
  return {ReadFailure::kNone, std::move(bytes)};
}

std::error_code ReplaceHostFile(const std::filesystem::path& path, std::string_view bytes) {
  if (auto ec = MakeParent(path)) return ec;
  const std::filesystem::path temporary = TemporaryBeside(path);
  // CREATE_NEW: whatever already sits at that name, a link included, is never opened.
  Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastError();
  auto failed = [&temporary](std::error_code error) {
    DeleteFileW(temporary.c_str());
    return error;
  };
  if (!WriteAll(file.get(), bytes) || !FlushFileBuffers(file.get())) {
    const auto error = LastError();
    file.Close();
    return failed(error);
  }
  if (!file.Close()) return failed(LastError());
  // A regular file there keeps its security and attributes with ReplaceFileW;
  // anything else (nothing, a link) is replaced by the move itself, which
  // renames over a link rather than writing through it.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  const bool regular = attributes != INVALID_FILE_ATTRIBUTES &&
                       (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
  if (regular && ReplaceFileW(path.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                              nullptr)) {
    return {};
  }
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return failed(LastError());
  }
  return {};
}

std::error_code AppendHostFile(const std::filesystem::path& path, std::string_view bytes) {
  if (auto ec = MakeParent(path)) return ec;
  if (IsReparsePoint(path)) return std::make_error_code(std::errc::not_supported);
  Handle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return LastError();
  if (!IsRegularFile(file.get())) return std::make_error_code(std::errc::not_supported);
  if (!WriteAll(file.get(), bytes) || !FlushFileBuffers(file.get())) return LastError();
  return {};
}

std::error_code MoveHostFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  // A reparse point is moved itself, as a file is.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return LastError();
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
