#pragma once

namespace tarnwick::net {

// Gives up every privilege the process was started with (file capabilities,
// ambient capabilities), unless it runs as root, which keeps doing its
// network work itself. Call first thing in main(), before any thread starts,
// so that no thread ever holds one. The network rights that the program needs
// belong to a separate helper process (see src/helper).
void DropProcessRights();

}  // namespace tarnwick::net
