#pragma once

// The process's rights: ScopedRight (scoped_right.h) raises one around a
// call; DropAllCapabilities gives them all up.

#include "platform/linux/scoped_right.h"

namespace tarnwick::platform {

// Empties the ambient, inheritable, permitted and effective sets of the
// calling thread; for anybody but root (effective uid 0), who keeps its rights.
// Called before any other thread exists, it covers the whole process.
void DropAllCapabilities();

}  // namespace tarnwick::platform
