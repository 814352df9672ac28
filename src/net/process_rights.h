#pragma once

namespace tarnwick::net {

// Gives up every privilege the process was started with (file capabilities,
// ambient capabilities), unless it runs as root, which keeps doing its
// network work itself. Call first thing in main(), before any thread starts,
// so that no thread ever holds one. The network rights that the program needs
// belong to a separate helper process (see src/helper).
void DropProcessRights();

// Lets the process load libraries only from its own folder and the system's
// (Windows: SetDefaultDllDirectories), so that a DLL planted in the working
// folder or on PATH is never loaded. Nothing to do where the loader's search
// was decided before main() (Linux). Call first thing in main().
void RestrictLibraryLoading();

}  // namespace tarnwick::net
