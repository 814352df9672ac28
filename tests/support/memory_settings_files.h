#pragma once

// Settings files held in memory, for the pure tests and the fuzz target. Reads
// keep the size limit of the real ones; a path can be made to fail.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include "settings/settings_files.h"

namespace tarnwick::settings::testing {

class MemorySettingsFiles {
 public:
  std::map<std::filesystem::path, std::string> files;
  std::map<std::filesystem::path, ReadFailure> readFailures;  // in place of the file's bytes
  std::error_code replaceError;                              // each replace fails with it when set
  int replaces = 0;

  SettingsFiles Files() {
    return SettingsFiles{
        [this](const std::filesystem::path& path) { return Read(path); },
        [this](const std::filesystem::path& path, std::string_view bytes) { return Replace(path, bytes); },
    };
  }

  FileContents Read(const std::filesystem::path& path) const {
    if (const auto failure = readFailures.find(path); failure != readFailures.end()) return {failure->second, {}};
    const auto file = files.find(path);
    if (file == files.end()) return {ReadFailure::kMissing, {}};
    if (file->second.size() > kMaxSettingsFileSize) return {ReadFailure::kTooLarge, {}};
    return {ReadFailure::kNone, file->second};
  }

  std::error_code Replace(const std::filesystem::path& path, std::string_view bytes) {
    ++replaces;
    if (replaceError) return replaceError;
    readFailures.erase(path);  // whatever was there is replaced
    files[path] = std::string(bytes);
    return {};
  }
};

}  // namespace tarnwick::settings::testing
