#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::net {

// Text from outside (an interface alias, a plan's name, a file's path) can
// hold characters that a terminal obeys or that reorder what is shown:
// C0 controls (below U+0020), DEL, C1 controls (U+0080-U+009F, U+009B being
// a CSI) and the bidirectional overrides and isolates (U+202A-U+202E,
// U+2066-U+2069). These are the "control characters" here.

// True when the UTF-8 text holds a control character.
bool HoldsControlCharacter(std::string_view text);

// The text with every control character, and every byte that is no part of
// valid UTF-8, written out as an escape: "\x1b" for C0, DEL and stray bytes,
// "\u009b" or "\u202e" for the others. Everything else is kept as it is.
std::string DisplayText(std::string_view text);

// The same for whole lines of output: line feeds and tabs, which lay out the
// lines, are kept.
std::string TerminalText(std::string_view text);

}  // namespace tarnwick::net
