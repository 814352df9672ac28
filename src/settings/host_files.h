#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "settings/settings_files.h"

namespace tarnwick::settings {

// The one way the program touches its own files (the settings file, the
// relation list, the history). Defined by the platform target, so that every
// file gets the same care: a link (or reparse point) at the path is never
// followed, only a regular file is read, and a reader never waits on a FIFO.

// The bytes of a regular file of at most maxBytes bytes; kTooLarge when it
// is longer.
FileContents ReadHostFile(const std::filesystem::path& path, std::size_t maxBytes);

// Puts the bytes at the path in one step: written to a fresh temporary of a
// unique name in the same folder, flushed, then moved over the path, so a
// link there is replaced and never written through. Creates missing folders.
std::error_code ReplaceHostFile(const std::filesystem::path& path, std::string_view bytes);

// Adds the bytes at the end of a regular file, creating it (and missing
// folders) when absent; refuses a link or anything but a regular file.
std::error_code AppendHostFile(const std::filesystem::path& path, std::string_view bytes);

// Gives the file at `from` the name `to` in one step, replacing what was
// there. Nothing is opened: a link at either path is moved or replaced, never
// followed.
std::error_code MoveHostFile(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tarnwick::settings
