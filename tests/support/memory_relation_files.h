/*
 * Gives tests a RelationFiles whose read, replace, append and move work on in-memory maps keyed by
 * path. The read checks readFailures first, then whether the path is in files, then tooLarge. So a
 * failure entry wins even for a path with no contents, and a tooLarge mark reports kTooLarge only
 * when the path also has contents. When writeError is set, each writing lambda returns it before
 * touching any map. A move carries the failure and size marks of its source over to its target.
 */
#pragma once

// Relation files held in memory; a read or a write can be made to fail.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "plan/relation_book.h"

namespace tarnwick::plan::testing {

class MemoryRelationFiles {
 public:
  std::map<std::filesystem::path, std::string> files;
  std::map<std::filesystem::path, std::string> readFailures;  // path -> reason
  std::set<std::filesystem::path> tooLarge;                   // there, but larger than the reader takes
  std::error_code writeError;                                // every replace, append and move fails with it when set

  RelationFiles Files() {
    return RelationFiles{
        [this](const std::filesystem::path& path) -> RelationFiles::Contents {
          // A listed failure is reported with its reason as the third member, whether or not the
          // path has contents.
          if (const auto failure = readFailures.find(path); failure != readFailures.end()) {
            return {RelationFiles::Read::kFailed, {}, failure->second};
          }
          const auto file = files.find(path);
          if (file == files.end()) return {RelationFiles::Read::kMissing, {}, {}};
          if (tooLarge.contains(path)) return {RelationFiles::Read::kTooLarge, {}, "larger than the limit"};
          return {RelationFiles::Read::kOk, file->second, {}};
        },
        [this](const std::filesystem::path& path, std::string_view bytes) {
          if (writeError) return writeError;
          files[path] = std::string(bytes);
          return std::error_code();
        },
        [this](const std::filesystem::path& path, std::string_view bytes) {
          if (writeError) return writeError;
          // operator[] creates an empty entry for a missing path, so an append to a missing path
          // makes the file.
          files[path] += std::string(bytes);
          return std::error_code();
        },
        [this](const std::filesystem::path& from, const std::filesystem::path& to) {
          if (writeError) return writeError;
          const auto file = files.find(from);
          if (file == files.end()) return std::make_error_code(std::errc::no_such_file_or_directory);
          files[to] = std::move(file->second);
          files.erase(from);
          // The target's own marks are dropped first, so the target then reads as the source did.
          // For example, a moved tooLarge path still reports kTooLarge under its new name.
          readFailures.erase(to);
          if (const auto failure = readFailures.extract(from)) readFailures[to] = failure.mapped();
          tooLarge.erase(to);
          if (tooLarge.erase(from) > 0) tooLarge.insert(to);
          return std::error_code();
        },
    };
  }
};

}  // namespace tarnwick::plan::testing
