#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace tarnwick::settings {

// A settings file holds a few hundred bytes; anything larger is not one.
inline constexpr std::size_t kMaxSettingsFileSize = 64 * 1024;

// Why the bytes of one of our files could not be had.
enum class ReadFailure {
  kNone,
  kMissing,         // nothing at that path
  kNotRegularFile,  // a symbolic link, FIFO, directory, socket or device: never read through
  kTooLarge,        // a regular file longer than the reader allows (kMaxSettingsFileSize for settings)
  kUnreadable,      // a regular file that can't be read (rights, I/O error)
};

struct FileContents {
  ReadFailure failure = ReadFailure::kNone;
  std::string bytes;  // empty unless failure is kNone
};

// The file system as the settings file uses it. The platform gives the real
// one (HostSettingsFiles); tests and the fuzz target give one in memory.
struct SettingsFiles {
  // The bytes of a regular file of at most kMaxSettingsFileSize bytes. Never
  // follows a symbolic link at the path and never waits on a FIFO or device.
  std::function<FileContents(const std::filesystem::path&)> read;
  // Puts the bytes at the path in one step: written to a fresh temporary of
  // a unique name in the same directory, then renamed over the path, so a
  // link there is replaced and never written through. Creates missing
  // directories. An empty error code on success.
  std::function<std::error_code(const std::filesystem::path&, std::string_view bytes)> replace;
};

// The host's file system. Defined by the platform target.
SettingsFiles HostSettingsFiles();

}  // namespace tarnwick::settings
