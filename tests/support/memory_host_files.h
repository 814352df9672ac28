#pragma once

// The program's files held in memory, for the pure tests and the fuzz
// targets. Reads keep the size limit the caller gives, as the host's do; a
// read or a write can be made to fail.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include "net/host_files.h"

namespace tarnwick::testing {

class MemoryHostFiles {
 public:
  std::map<std::filesystem::path, std::string> files;
  // In place of the file's bytes; moves with the file, and a replace ends it.
  std::map<std::filesystem::path, net::ReadFailure> readFailures;
  std::error_code writeError;  // every replace, append and move fails with it when set
  int replaces = 0;            // replaces asked for, failed ones too

  net::HostFiles Files() {
    return net::HostFiles{
        [this](const std::filesystem::path& path, std::size_t maxBytes) { return Read(path, maxBytes); },
        [this](const std::filesystem::path& path, std::string_view bytes) { return Replace(path, bytes); },
        [this](const std::filesystem::path& path, std::string_view bytes) { return Append(path, bytes); },
        [this](const std::filesystem::path& from, const std::filesystem::path& to) { return Move(from, to); },
    };
  }

  net::FileContents Read(const std::filesystem::path& path, std::size_t maxBytes) const {
    if (const auto failure = readFailures.find(path); failure != readFailures.end()) return {failure->second, {}};
    const auto file = files.find(path);
    if (file == files.end()) return {net::ReadFailure::kMissing, {}};
    if (file->second.size() > maxBytes) return {net::ReadFailure::kTooLarge, {}};
    return {net::ReadFailure::kNone, file->second};
  }

  std::error_code Replace(const std::filesystem::path& path, std::string_view bytes) {
    ++replaces;
    if (writeError) return writeError;
    readFailures.erase(path);  // whatever was there is replaced
    files[path] = std::string(bytes);
    return {};
  }

  std::error_code Append(const std::filesystem::path& path, std::string_view bytes) {
    if (writeError) return writeError;
    files[path] += std::string(bytes);
    return {};
  }

  std::error_code Move(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (writeError) return writeError;
    const auto file = files.find(from);
    if (file == files.end()) return std::make_error_code(std::errc::no_such_file_or_directory);
    files[to] = std::move(file->second);
    files.erase(from);
    readFailures.erase(to);
    if (const auto failure = readFailures.extract(from)) readFailures[to] = failure.mapped();
    return {};
  }
};

}  // namespace tarnwick::testing
