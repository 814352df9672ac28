#include "net/program_text.h"

#include <iostream>

#include "net/process_rights.h"

namespace tarnwick::net {

// Linux passes the command line and writes the terminal in the locale's
// bytes, UTF-8 on every desktop this program is for.
std::vector<std::string> ProgramArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::ostream& TextOutput() { return std::cout; }
std::ostream& TextErrors() { return std::cerr; }

// The loader's search (LD_LIBRARY_PATH and the like) was decided before
// main(): a process without rights loads nothing its user could not run
// anyway, and the network helper, which has file capabilities, runs in the
// loader's secure-execution mode, which ignores those variables.
void RestrictLibraryLoading() {}

}  // namespace tarnwick::net
