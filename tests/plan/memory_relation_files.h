#pragma once

// Relation files held in memory; a read or a write can be made to fail.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include "plan/relation_book.h"

namespace tarnwick::bootp::testing {

class MemoryRelationFiles {
 public:
  std::map<std::filesystem::path, std::string> files;
  std::map<std::filesystem::path, std::string> readFailures;  // path -> reason
  std::error_code writeError;                                // every replace and append fails with it when set

  RelationFiles Files() {
    return RelationFiles{
        [this](const std::filesystem::path& path) -> RelationFiles::Contents {
          if (const auto failure = readFailures.find(path); failure != readFailures.end()) {
            return {RelationFiles::Read::kFailed, {}, failure->second};
          }
          const auto file = files.find(path);
          if (file == files.end()) return {RelationFiles::Read::kMissing, {}, {}};
          return {RelationFiles::Read::kOk, file->second, {}};
        },
        [this](const std::filesystem::path& path, std::string_view bytes) {
          if (writeError) return writeError;
          files[path] = std::string(bytes);
          return std::error_code();
        },
        [this](const std::filesystem::path& path, std::string_view bytes) {
          if (writeError) return writeError;
          files[path] += std::string(bytes);
          return std::error_code();
        },
    };
  }
};

}  // namespace tarnwick::bootp::testing
