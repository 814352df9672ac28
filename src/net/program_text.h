#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tarnwick::net {

// The program's text at the process boundary, in UTF-8 like the rest of the
// program, whatever the host's own code page.

// The command line, program name first. Windows: read as wide text (not
// through the ANSI code page, which turns "이더넷" into "???").
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Standard output and error for UTF-8 text. Windows: a console is written
// as wide text (WriteConsoleW), so it shows every character whatever its code
// page; a file or pipe gets the UTF-8 bytes. Elsewhere std::cout and std::cerr.
std::ostream& TextOutput();
std::ostream& TextErrors();

}  // namespace tarnwick::net
