#pragma once

#include <cstddef>

#include "plan/relation_files.h"

namespace tarnwick::storage {

// The relation list and the history over the host-files port
// (settings/host_files.h): reads of at most `maxBytes` that never follow a
// link at the path, the atomic replace, appends that refuse a link or
// anything but a regular file, and the rename. No file I/O of its own.
plan::RelationFiles HostRelationFiles(std::size_t maxBytes);

}  // namespace tarnwick::storage
