#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace tarnwick::plan {

// The file system as the relation list and its history use it. The dialog
// gives the host's (the settings file's atomic replace); tests give one in memory.
struct RelationFiles {
  enum class Read { kOk, kMissing, kTooLarge, kFailed };
  struct Contents {
    Read status = Read::kOk;
    std::string bytes;   // kOk only
    std::string reason;  // kTooLarge and kFailed only
  };
  std::function<Contents(const std::filesystem::path&)> read;
  // Whole file in one step: a fresh temporary in the same folder, fsync, rename.
  std::function<std::error_code(const std::filesystem::path&, std::string_view bytes)> replace;
  // Adds bytes to the end, creating the file and its folder when needed.
  std::function<std::error_code(const std::filesystem::path&, std::string_view bytes)> append;
  // Renames a file in one step, replacing what was at the new name.
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> move;
};

}  // namespace tarnwick::plan
