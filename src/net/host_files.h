#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace tarnwick::net {

// Why the bytes of one of our files could not be had.
enum class ReadFailure {
  kNone,
  kMissing,         // nothing at that path
  kNotRegularFile,  // a symbolic link, FIFO, directory, socket or device: never read through
  kTooLarge,        // a regular file longer than the reader allows
  kUnreadable,      // a regular file that can't be read (rights, I/O error)
};

struct FileContents {
  ReadFailure failure = ReadFailure::kNone;
  std::string bytes;  // empty unless failure is kNone
};

// The one way the program touches its own files (the settings file, the
// relation list, the history, a plan the relation window imports). The
// platform gives the host's (PlatformHostFiles), with the same care for every
// file: a link (or reparse point) at the path is never followed, only a
// regular file is read, and nothing waits on a FIFO. Tests give one in memory.
struct HostFiles {
  // The bytes of a regular file of at most maxBytes bytes; kTooLarge when it
  // is longer. The caller names the limit that suits its file.
  std::function<FileContents(const std::filesystem::path& path, std::size_t maxBytes)> read;
  // Puts the bytes at the path in one step: written to a fresh temporary of a
  // unique name in the same folder, flushed, then moved over the path, so a
  // link there is replaced and never written through. Creates missing
  // folders. An empty error code on success, as for the two below.
  std::function<std::error_code(const std::filesystem::path& path, std::string_view bytes)> replace;
  // Adds the bytes at the end of a regular file, creating it (and missing
  // folders) when absent; refuses a link or anything but a regular file.
  std::function<std::error_code(const std::filesystem::path& path, std::string_view bytes)> append;
  // Gives the file at `from` the name `to` in one step, replacing what was
  // there. Nothing is opened: a link at either path is moved or replaced,
  // never followed.
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> move;
};

// The failure in a few words for a message ("<path> can't be read: <words>"):
// "no such file", "not a regular file", "larger than 64 KiB" (maxBytes as the
// read was given it), "no right to read it, or an I/O error"; empty for kNone.
std::string DescribeReadFailure(ReadFailure failure, std::size_t maxBytes);

// The host's files. Defined by the platform target.
HostFiles PlatformHostFiles();

}  // namespace tarnwick::net
