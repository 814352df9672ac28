#pragma once

#include <cstddef>

#include "bootp/relation_book.h"

namespace tarnwick::ui {

// The host's files for the relation list and the history: reads of at most
// `maxBytes` that never follow a link at the path, the settings file's atomic
// replace, and appends handed to the system at once (a crash loses at most
// the line being written).
bootp::RelationFiles HostRelationFiles(std::size_t maxBytes);

}  // namespace tarnwick::ui
