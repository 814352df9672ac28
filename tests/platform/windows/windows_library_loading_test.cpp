// Windows: after RestrictLibraryLoading a DLL is loaded by name only from the
// program's folder and System32, never from the working folder or PATH
// (where a DLL planted beside a downloaded file would be found).

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "net/process_rights.h"

namespace tarnwick::platform {
namespace {

std::filesystem::path ThisProgram() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, n));
}

// Loads `name` by name alone; true when found (it is unloaded again).
bool LoadsByName(const wchar_t* name) {
  const HMODULE module = LoadLibraryW(name);
  if (module == nullptr) return false;
  FreeLibrary(module);
  return true;
}

TEST(WindowsLibraryLoading, OnlyTheProgramsFolderAndSystem32AreSearched) {
  // Copies of the planted DLL (the build puts it in a folder beside this
  // program) in a temporary folder, under names no other test loads.
  const std::filesystem::path original = ThisProgram().parent_path() / L"planted" / L"tarnwick_planted.dll";
  ASSERT_TRUE(std::filesystem::exists(original)) << original;
  wchar_t temp[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  const std::filesystem::path planted =
      std::filesystem::path(temp) / (L"tarnwick-planted-" + std::to_wstring(GetCurrentProcessId()));
  std::filesystem::create_directories(planted);
  for (const wchar_t* copy : {L"planted_cwd_before.dll", L"planted_cwd.dll", L"planted_path.dll"}) {
    ASSERT_TRUE(CopyFileW(original.c_str(), (planted / copy).c_str(), FALSE)) << GetLastError();
  }
  ASSERT_TRUE(SetCurrentDirectoryW(planted.c_str()));
  std::wstring path(32768, L'\0');
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
  ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", (planted.wstring() + L";" + path).c_str()));

  // Before: the working folder is searched (as on every Windows by default).
  EXPECT_TRUE(LoadsByName(L"planted_cwd_before.dll")) << "the test's premise: the working folder is searched";

  net::RestrictLibraryLoading();
  EXPECT_FALSE(LoadsByName(L"planted_cwd.dll")) << "loaded from the working folder";
  EXPECT_FALSE(LoadsByName(L"planted_path.dll")) << "loaded from PATH";
  EXPECT_TRUE(LoadsByName(L"version.dll")) << "System32 is searched";
  // A full path is no search: the program's own plugins load that way.
  EXPECT_TRUE(LoadsByName((planted / L"planted_cwd.dll").c_str()));

  SetCurrentDirectoryW(temp);
  std::error_code ignored;
  std::filesystem::remove_all(planted, ignored);
}

}  // namespace
}  // namespace tarnwick::platform
