// The Windows side of the settings: the user's profile folders and the
// executable's own folder.

#include <windows.h>

#include <string>
#include <vector>

#include "platform/windows/folder_rights.h"
#include "platform/windows/wide_text.h"
#include "settings/settings.h"

namespace tarnwick::settings {

namespace {

using platform::Utf8FromWide;
using platform::WideFromUtf8;

std::string EnvironmentText(const char* name) {
  const std::wstring wide = WideFromUtf8(name);
  std::vector<wchar_t> value(256);
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) return Utf8FromWide(std::wstring_view(value.data(), n));
    value.resize(n);
  }
}

// The user can make files in the folder, it is a real folder rather than a
// link to one (tried by creating a file that is gone when its handle
// closes), and nobody else may change files there (its DACL): the rule of
// Linux, where the folder must be the user's own and writable by nobody else.
bool IsOwnFolder(const std::filesystem::path& dir) {
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  const std::filesystem::path probe = dir / (L"Tarnwick-write-check-" + std::to_wstring(GetCurrentProcessId()) + L".tmp");
  const HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return platform::OnlyTrustedMayChangeFolder(dir);
}

}  // namespace

SettingsEnvironment HostSettingsEnvironment() {
  return SettingsEnvironment{IsOwnFolder, EnvironmentText, [] { return std::string(); },
                             FolderConvention::kWindows};
}

std::filesystem::path CurrentExecutablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace tarnwick::settings
